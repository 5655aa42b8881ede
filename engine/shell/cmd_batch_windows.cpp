// The batch file's code page on Windows. The runner starts cmd with a hidden
// console of its own, which starts in the OEM code page (936 on a Chinese
// Windows); cmd decodes each line of a batch file in the console's code page
// of the moment it reads the line, and the output of the commands is read in
// that same code page.
#include <fmt/core.h>
#include <windows.h>

#include "base/process/win_text.h"
#include "engine/shell/cmd_batch.h"

namespace engine::shell {
namespace {

UINT BatchCodePage() { return GetOEMCP(); }

// The text in `code_page` when that code page gives it back unchanged: no
// best-fit stand-ins ("a" for "ä"), no default characters.
std::optional<std::string> ToCodePage(std::string_view utf8, UINT code_page) {
  if (utf8.empty()) return std::string();
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                            static_cast<int>(utf8.size()), nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), wide_size);
  const int size =
      WideCharToMultiByte(code_page, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), wide_size, bytes.data(), size, nullptr, nullptr);
  if (base::process::ToWide(bytes, code_page) != wide) return std::nullopt;
  return bytes;
}

}  // namespace

LineEncoder ConsoleLineEncoder() {
  const UINT code_page = BatchCodePage();
  return [code_page](std::string_view line) { return ToCodePage(line, code_page); };
}

std::string ConsoleCodePageName() { return fmt::format("code page {}", BatchCodePage()); }

}  // namespace engine::shell
