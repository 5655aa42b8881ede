// The console answer on Windows. Anonymous pipes cannot be waited on, so a
// pipe is asked how many bytes it holds and, while it holds none, the wait
// is on the context's event with a short period. A console is waited on
// directly until a key is typed; the console then hands over the line only
// once it is ended with Enter, so an abort while the user types takes effect
// at that Enter. Files and other handles never block.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "engine/tools/interaction/console_line.h"

namespace engine::tools {
namespace {

// How often an empty pipe is asked again while the context runs.
constexpr DWORD kPipePollMs = 20;

std::string SystemText(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// Closes the event on every path out.
class Event {
 public:
  Event() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Waits until a read of `in` will not block or `wake` is set; false for the
// latter.
bool WaitReadable(HANDLE in, DWORD type, bool line_started, HANDLE wake) {
  if (type == FILE_TYPE_PIPE) {
    while (true) {
      DWORD available = 0;
      // A broken pipe fails here and reports its end through the read.
      if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
        return true;
      }
      if (::WaitForSingleObject(wake, kPipePollMs) == WAIT_OBJECT_0) return false;
    }
  }
  if (type != FILE_TYPE_CHAR || line_started) return true;
  HANDLE handles[2] = {wake, in};
  while (true) {
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return false;
    // A failed wait is left to the read to report.
    if (woken != WAIT_OBJECT_0 + 1) return true;
    // Focus, mouse and key-up events signal the console too: they are read
    // away, so the wait does not spin on them.
    INPUT_RECORD record{};
    DWORD count = 0;
    // Not a console (the NUL device, a printer): reads do not block.
    if (!::PeekConsoleInputW(in, &record, 1, &count)) return true;
    if (count == 0) continue;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    ::ReadConsoleInputW(in, &record, 1, &count);
  }
}

}  // namespace

base::Result<std::string> ReadConsoleLine(const base::Context& ctx, int fd) {
  const auto in = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (in == INVALID_HANDLE_VALUE)
    return base::Fail(internal::ReadFailed(SystemText(ERROR_INVALID_HANDLE)));
  Event wake;
  if (wake.get() == nullptr) return base::Fail(internal::ReadFailed(SystemText(::GetLastError())));
  auto registration = ctx.OnCancel([event = wake.get()] { ::SetEvent(event); });
  const DWORD type = ::GetFileType(in);
  std::string line;
  base::Result<std::string> result = base::Fail(internal::EndOfInput());
  while (true) {
    const bool readable = !ctx.Done() && WaitReadable(in, type, !line.empty(), wake.get());
    if (!readable || ctx.Done()) {
      result = base::Fail(internal::Cancelled(ctx));
      break;
    }
    char c = 0;
    DWORD n = 0;
    if (!::ReadFile(in, &c, 1, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
      result = base::Fail(internal::ReadFailed(SystemText(code)));
      break;
    }
    if (n == 0) break;  // end of input before a line feed
    if (c == '\n') {
      result = std::move(line);
      break;
    }
    line.push_back(c);
  }
  registration = base::CancelRegistration();
  return result;
}

}  // namespace engine::tools
