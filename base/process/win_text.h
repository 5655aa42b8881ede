// UTF-8 (and code page) <-> UTF-16 conversion for the Windows process layer
// (Windows only).
#ifndef BASE_PROCESS_WIN_TEXT_H_
#define BASE_PROCESS_WIN_TEXT_H_

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

namespace base::process {

// Text in `code_page` (UTF-8 unless given) to UTF-16; bytes the code page
// does not map become its default character.
inline std::wstring ToWide(std::string_view s, UINT code_page = CP_UTF8) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string ToUtf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// The system's text for a Windows error code, without the trailing line
// break and full stop.
inline std::string SystemErrorText(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n > 0 ? ToUtf8(std::wstring_view(buf, n)) : "error " + std::to_string(err);
  LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace base::process

#endif  // _WIN32
#endif  // BASE_PROCESS_WIN_TEXT_H_
