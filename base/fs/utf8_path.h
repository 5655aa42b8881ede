// Paths to and from UTF-8 text. A path made from a std::string takes its
// bytes in the system's narrow encoding, which on Windows is not UTF-8, so
// a name from the page, a setting or a database row goes through here.
#ifndef BASE_FS_UTF8_PATH_H_
#define BASE_FS_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace base::fs {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace base::fs

#endif  // BASE_FS_UTF8_PATH_H_
