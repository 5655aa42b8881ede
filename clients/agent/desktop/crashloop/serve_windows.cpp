// The server on Windows: each run and check is the driver started again with
// CreateProcessW, its output going straight to the log files through handles
// only it inherits; a run is ended with TerminateProcess (serve.h).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/process/command_line.h"
#include "base/process/win_text.h"
#include "clients/agent/desktop/crashloop/serve_command.h"

namespace desktop::crashloop::internal {
namespace {

using base::process::ToUtf8;
using base::process::ToWide;

// How often a round looks for the run's first acknowledgement or its end.
constexpr DWORD kPollMs = 10;
// The longest random wait between that acknowledgement and the kill.
constexpr unsigned kMaxDelayMs = 400;
// The status of a child that could not be started, as the shell's.
constexpr int kNotStarted = 127;

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Own(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// `path` opened for a child's output: at its end (`append`) or emptied.
Handle OpenOutput(const std::string& path, bool append) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Own(::CreateFileW(ToWide(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string SelfPath() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return "";
    if (n < name.size()) return ToUtf8(std::wstring_view(name.data(), n));
    name.resize(name.size() * 2);
  }
}

// The driver started again with `args`, reading nothing and writing to
// `out` and `err`, which are all it inherits; null when it could not start.
Handle StartDriver(const std::vector<std::string>& args, HANDLE out, HANDLE err) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in = Own(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  if (!null_in) return nullptr;
  HANDLE inherited[3] = {null_in.get(), out, err};
  const DWORD inherited_count = out == err ? 2 : 3;
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return nullptr;
  ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              inherited_count * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;
  const std::string self = SelfPath();
  std::wstring cmdline = ToWide(base::process::WindowsCommandLine(self, args));
  PROCESS_INFORMATION pi{};
  const BOOL started =
      ::CreateProcessW(ToWide(self).c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  ::DeleteProcThreadAttributeList(attrs);
  if (!started) return nullptr;
  ::CloseHandle(pi.hThread);
  return Own(pi.hProcess);
}

// Says on the server's error output which step failed and why; false.
bool Failed(std::string_view step) {
  const DWORD code = ::GetLastError();
  std::fprintf(stderr, "serve: %.*s: error %lu\n", static_cast<int>(step.size()), step.data(),
               static_cast<unsigned long>(code));
  return false;
}

int Finish(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = kNotStarted;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

// Reads the acknowledgement log from where it ended when the watch began and
// tells when a whole line that is no announcement arrived.
class AckWatch {
 public:
  explicit AckWatch(const std::string& path)
      : file_(Own(::CreateFileW(ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (file_) ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_END);
  }

  bool Acknowledged() {
    char chunk[4096];
    DWORD got = 0;
    while (file_ && ::ReadFile(file_.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0) {
      line_.append(chunk, got);
      for (size_t end = line_.find('\n'); end != std::string::npos; end = line_.find('\n')) {
        const bool announcement = line_.starts_with("try ");
        line_.erase(0, end + 1);
        if (!announcement) return true;
      }
    }
    return false;
  }

 private:
  Handle file_;
  std::string line_;  // read past the last line feed
};

// Starts a run and ends it with TerminateProcess a random 0 to 0.4 s after
// its first acknowledgement, or answers how it ended on its own first. An
// announcement is no acknowledgement: a store whose operations outlast the
// random wait would otherwise be killed before it ever acknowledged.
bool Round(const ServeActions& actions, const std::string& acks, const std::string& err) {
  static std::mt19937 rng{std::random_device{}()};
  Handle out = OpenOutput(acks, true);
  if (!out) return Failed("open " + acks);
  Handle errors = OpenOutput(err, true);
  if (!errors) return Failed("open " + err);
  AckWatch watch(acks);
  Handle run = StartDriver({actions.store, "run"}, out.get(), errors.get());
  if (!run) return Failed("start a run");
  out.reset();
  errors.reset();
  while (::WaitForSingleObject(run.get(), kPollMs) == WAIT_TIMEOUT) {
    if (watch.Acknowledged()) {
      ::Sleep(rng() % kMaxDelayMs);
      // A run that ended meanwhile keeps its own status.
      ::TerminateProcess(run.get(), kKilledStatus);
      break;
    }
  }
  Answer(Finish(run.get()));
  return true;
}

bool Verify(const ServeActions& actions, const std::string& acks, const std::string& report) {
  Handle out = OpenOutput(report, false);
  if (!out) return Failed("open " + report);
  Handle check = StartDriver({actions.store, "verify", acks}, out.get(), out.get());
  if (!check) return Failed("start a check");
  out.reset();
  Answer(Finish(check.get()));
  return true;
}

}  // namespace

// Written past the C runtime, whose text mode would end the line with a
// carriage return the script would read as part of the number.
void Answer(long value) {
  const std::string line = std::to_string(value) + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

void SetChildHome(const std::string& home) {
  const std::wstring profile = ToWide(home);
  ::SetEnvironmentVariableW(L"USERPROFILE", profile.c_str());
  ::SetEnvironmentVariableW(L"APPDATA", (profile + L"\\AppData\\Roaming").c_str());
}

bool ServeCommand(const std::vector<std::string>& fields, const ServeActions& actions) {
  if (fields.size() == 3 && fields[0] == "round") return Round(actions, fields[1], fields[2]);
  if (fields.size() == 3 && fields[0] == "verify") return Verify(actions, fields[1], fields[2]);
  return false;
}

}  // namespace desktop::crashloop::internal
