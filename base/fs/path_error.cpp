#include "base/fs/path_error.h"

#include <fmt/core.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fs/io.h"
#include "base/fs/utf8_path.h"
#ifdef _WIN32
#include "base/fs/system_path.h"
#endif

namespace base::fs {

std::string ErrnoText(int err) {
  char buffer[256];
#ifdef _WIN32
  std::string text = ::strerror_s(buffer, sizeof buffer, err) == 0 ? buffer : "";
#else
  // GNU strerror_r may return a static string instead of filling the buffer.
  std::string text = ::strerror_r(err, buffer, sizeof buffer);
#endif
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

int ErrnoOfCode(const std::error_code& code) {
#ifdef _WIN32
  if (code.category() == std::system_category()) return ErrnoFromWindows(code.value());
#endif
  std::error_condition condition = code.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

Error PathError(std::string_view op, const std::filesystem::path& path, int err) {
  ErrorKind kind = ErrorKind::kIo;
  if (err == ENOENT) kind = ErrorKind::kNotFound;
  if (err == EEXIST) kind = ErrorKind::kAlreadyExists;
  return Error(fmt::format("{} {}: {}", op, Utf8FromPath(path), ErrnoText(err)), kind)
      .WithDetail(SystemError{err});
}

}  // namespace base::fs
