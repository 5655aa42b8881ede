#include "engine/tools/search/search_errors.h"

#include <fmt/core.h>

#include <cctype>
#include <cstring>

namespace engine::tools {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string ExitText(const base::process::Completion& done) {
#ifndef _WIN32
  if (done.term_signal != 0) return "signal: " + LowerFirst(::strsignal(done.term_signal));
#endif
  return fmt::format("exit status {}", done.exit_code);
}

base::Result<std::filesystem::file_status> StatPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec) return status;
  if (ec == std::errc::no_such_file_or_directory) {
    return base::Fail(fmt::format("path not found: {}", path), base::ErrorKind::kNotFound);
  }
  return base::Fail(base::Error::Wrap(
      "failed to stat path", base::Error(fmt::format("stat {}: {}", path, LowerFirst(ec.message())),
                                         base::ErrorKind::kIo)));
}

}  // namespace engine::tools
