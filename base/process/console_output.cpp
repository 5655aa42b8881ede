#include "base/process/console_output.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/process/win_text.h"
#endif

namespace base::process {

#ifdef _WIN32
namespace {

HANDLE HandleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool WriteConsoleText(HANDLE console, std::wstring_view text) {
  // In pieces, none ending between the halves of a surrogate pair.
  constexpr size_t kPiece = 8192;
  while (!text.empty()) {
    size_t n = std::min(text.size(), kPiece);
    if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool IsConsole(std::FILE* stream) {
  HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool WriteOutput(std::FILE* stream, std::string_view text) {
  if (IsConsole(stream)) {
    std::fflush(stream);
    return WriteConsoleText(HandleOf(stream), ToWide(text));
  }
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

#else

bool IsConsole(std::FILE*) { return false; }

bool WriteOutput(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

#endif

}  // namespace base::process
