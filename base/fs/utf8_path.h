// Paths held as UTF-8 text (tool input, settings, messages) and
// std::filesystem paths. On Windows a path made from narrow text reads it in
// the ANSI code page, so names outside it would change; these convert as
// UTF-8 on every system.
#ifndef BASE_FS_UTF8_PATH_H_
#define BASE_FS_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace base::fs {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace base::fs

#endif  // BASE_FS_UTF8_PATH_H_
