// Windows implementation of Run: CreateProcessW with pipes that only the child
// inherits, optionally without a console window, reader threads for the two
// pipes, and a job object that holds the child and every process it starts.
// When the context ends the job is terminated, which ends the whole tree at
// once, grandchildren whose parent already exited included (a walk of parent
// ids, as "taskkill /T" does, misses those). Should the child not go into the
// job, "taskkill /F /T" is the fallback; TerminateProcess follows after the
// wait delay if the child still runs.
#ifdef _WIN32

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/process/command_line.h"
#include "base/process/console_text.h"
#include "base/process/look_path.h"
#include "base/process/process.h"
#include "base/process/win_text.h"

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { Reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  void Reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::wstring EnvironmentBlock(const Environment& env) {
  std::wstring block;
  for (const std::string& e : env.entries()) {
    block += ToWide(e);
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The code page console programs write to their pipes in: that of the
// console they share with this program, or the OEM code page every new
// console starts with when they get one of their own (hidden, or because
// this program has none).
UINT OutputCodePage(bool own_console) {
  if (!own_console) {
    if (UINT shared = GetConsoleOutputCP(); shared != 0) return shared;
  }
  return GetOEMCP();
}

struct Reader {
  Handle pipe;
  OutputBuffer* buffer = nullptr;
  // Takes the chunks instead of `buffer` when set.
  const std::function<void(std::string_view)>* sink = nullptr;
  // For console text: the bytes reach buffer or sink through it.
  std::optional<ConsoleTextDecoder> decoder;
  Handle done = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread thread;
  // The reader thread's Windows id, for cancelling its blocked read.
  std::atomic<DWORD> thread_id{0};

  void Start() {
    thread = std::thread([this] {
      thread_id = GetCurrentThreadId();
      std::vector<char> chunk(64 * 1024);
      DWORD got = 0;
      while (ReadFile(pipe.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
             got > 0) {
        std::string_view data(chunk.data(), got);
        if (decoder) {
          Deliver(decoder->Decode(data));
        } else {
          Deliver(data);
        }
      }
      if (decoder) Deliver(decoder->Finish());
      SetEvent(done.get());
    });
  }
  void Deliver(std::string_view data) {
    if (data.empty()) return;
    if (sink != nullptr && *sink) {
      (*sink)(data);
    } else {
      buffer->Append(data);
    }
  }
  void Stop() {
    if (!thread.joinable()) return;
    while (thread_id == 0) std::this_thread::yield();
    // A read that other processes' open pipe ends keep blocked is cancelled.
    if (WaitForSingleObject(done.get(), 0) != WAIT_OBJECT_0) {
      Handle t(OpenThread(THREAD_TERMINATE, FALSE, thread_id));
      if (t.valid()) CancelSynchronousIo(t.get());
    }
    thread.join();
    pipe.Reset();
  }
};

void KillTree(DWORD pid) {
  Options kill;
  kill.program = "taskkill";
  kill.args = {"/F", "/T", "/PID", std::to_string(pid)};
  kill.wait_delay = std::chrono::seconds(3);
  (void)Run(Context::Background(), kill);
}

}  // namespace

ConsoleCodePage SystemCodePage(unsigned code_page) {
  return {
      .to_utf8 =
          [code_page](std::string_view text) {
            const bool valid =
                text.empty() || MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(),
                                                    static_cast<int>(text.size()), nullptr, 0) > 0;
            return ConsoleCodePage::Text{ToUtf8(ToWide(text, code_page)), valid};
          },
      .is_lead_byte = [code_page](unsigned char b) { return IsDBCSLeadByteEx(code_page, b) != 0; },
  };
}

Result<Completion> Run(const Context& ctx, const Options& options) {
  if (auto err = ctx.Err()) return Fail(*err);
  Environment env = options.env ? *options.env : ChildEnvironment();
  std::string path = options.program;
  if (auto found = LookPath(path, env.Get("PATH").value_or(""))) {
    path = *found;
  } else {
    return Fail("exec: \"" + options.program + "\": executable file not found in %PATH%",
                ErrorKind::kNotFound);
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return Fail("pipe: " + SystemErrorText(GetLastError()));
  Handle out_r(r), out_w(w);
  Handle err_r, err_w;
  if (!options.merge_output) {
    if (!CreatePipe(&r, &w, &inherit, 0)) return Fail("pipe: " + SystemErrorText(GetLastError()));
    err_r = Handle(r);
    err_w = Handle(w);
  }
  SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
  if (err_r.valid()) SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));

  // Only these handles reach the child.
  HANDLE inherited[3] = {null_in.get(), out_w.get(),
                         options.merge_output ? out_w.get() : err_w.get()};
  DWORD inherited_count = options.merge_output ? 2 : 3;
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            inherited_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = out_w.get();
  si.StartupInfo.hStdError = options.merge_output ? out_w.get() : err_w.get();
  si.lpAttributeList = attrs;
  // Suspended until it is in the job, so nothing it starts escapes.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (options.hide_window) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }

  std::wstring cmdline =
      ToWide(WindowsCommandLine(options.program, options.args, options.verbatim_last_arg));
  std::wstring wpath = ToWide(path);
  std::wstring wdir = ToWide(options.dir);
  std::wstring block = EnvironmentBlock(env);

  Completion done{.stdout_buffer = OutputBuffer(options.output_limit),
                  .stderr_buffer = OutputBuffer(options.output_limit)};
  const Clock::time_point start = Clock::now();
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(wpath.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, block.data(),
                     wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  DWORD start_err = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    if (!options.dir.empty() && GetFileAttributesW(wdir.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return Fail("chdir " + options.dir + ": " + SystemErrorText(ERROR_PATH_NOT_FOUND),
                  ErrorKind::kNotFound);
    }
    return Fail("fork/exec " + path + ": " + SystemErrorText(start_err), ErrorKind::kIo);
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Without kill-on-close: like a process group elsewhere, the job is ended
  // only on cancellation, and what a command leaves running after a normal
  // exit is its own choice.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid() && !AssignProcessToJobObject(job.get(), process.get())) job.Reset();
  ResumeThread(thread.get());
  out_w.Reset();
  err_w.Reset();
  null_in.Reset();

  Reader out_reader{
      .pipe = std::move(out_r), .buffer = &done.stdout_buffer, .sink = &options.on_stdout};
  Reader err_reader{.pipe = std::move(err_r), .buffer = &done.stderr_buffer};
  if (options.console_text) {
    // UTF-8 as the console's code page needs nothing converted.
    const UINT code_page = OutputCodePage(options.hide_window);
    if (code_page != CP_UTF8) {
      out_reader.decoder.emplace(SystemCodePage(code_page), ConsoleTextDecoder::kMaxLine,
                                 options.console_text_in_code_page);
      err_reader.decoder.emplace(SystemCodePage(code_page), ConsoleTextDecoder::kMaxLine,
                                 options.console_text_in_code_page);
    }
  }
  out_reader.Start();
  if (err_reader.pipe.valid()) err_reader.Start();

  Handle cancel_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::optional<CancelRegistration> on_cancel =
      ctx.OnCancel([ev = cancel_event.get()] { SetEvent(ev); });

  HANDLE waits[2] = {process.get(), cancel_event.get()};
  DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0 + 1) {
    done.context_error = ctx.Err();
    if (!job.valid() || !TerminateJobObject(job.get(), 1)) KillTree(pi.dwProcessId);
    DWORD grace = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(options.wait_delay).count());
    if (WaitForSingleObject(process.get(), grace) != WAIT_OBJECT_0) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
    }
  }
  on_cancel.reset();

  // Pipes that grandchildren still hold are waited for at most the delay.
  const Clock::time_point drain_deadline = Clock::now() + options.wait_delay;
  for (Reader* reader : {&out_reader, &err_reader}) {
    if (!reader->thread.joinable()) continue;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(drain_deadline - Clock::now());
    DWORD ms = static_cast<DWORD>(std::max<long long>(0, left.count()));
    if (WaitForSingleObject(reader->done.get(), ms) != WAIT_OBJECT_0) done.io_incomplete = true;
    reader->Stop();
  }

  DWORD code = 0;
  // A killed program reports no exit code of its own, as after a signal elsewhere.
  done.exit_code =
      !done.context_error && GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
  done.elapsed = Clock::now() - start;
  return done;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(ToUtf8(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace base::process

#endif  // _WIN32
