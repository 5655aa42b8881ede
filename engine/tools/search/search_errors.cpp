/*
 * Turns a finished helper process and a failed file status query into the messages the search
 * tools share, with a missing path set apart by its own error kind.
 */
#include "engine/tools/search/search_errors.h"

#include <fmt/core.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"

namespace engine::tools {
namespace {

#ifndef _WIN32
std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}
#endif

}  // namespace

std::string ExitText(const base::process::Completion& done) {
#ifndef _WIN32
  // strsignal's "Killed", for example, becomes "signal: killed".
  if (done.term_signal != 0) return "signal: " + LowerFirst(::strsignal(done.term_signal));
#endif
  return fmt::format("exit status {}", done.exit_code);
}

base::Result<std::filesystem::file_status> StatPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(base::fs::PathFromUtf8(path), ec);
  if (!ec) return status;
  const int err = base::fs::ErrnoOfCode(ec);
  // Only ENOENT gets the not-found kind; another cause, such as a denied permission, is kept
  // inside the wrapped error.
  if (err == ENOENT) {
    return base::Fail(fmt::format("path not found: {}", path), base::ErrorKind::kNotFound);
  }
  return base::Fail(
      base::Error::Wrap("failed to stat path", base::fs::PathError("stat", path, err)));
}

}  // namespace engine::tools
