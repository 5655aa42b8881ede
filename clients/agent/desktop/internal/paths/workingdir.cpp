#include <fmt/core.h>

#include <string>
#include <system_error>

#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/paths/file_ops.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::paths {

namespace stdfs = std::filesystem;

base::Result<stdfs::path> Folders::WorkingDir(std::string_view setting) {
  std::string_view trimmed = base::text::TrimSpace(setting);
  if (trimmed.empty()) {
    ASSIGN_OR_RETURN(stdfs::path data, DataDir());
    return data / kWorkspaceFolderName;
  }
  std::string path(trimmed);
  if (path.front() == '~') {
    ASSIGN_OR_RETURN(stdfs::path home, env_.home_dir(),
                     fmt::format("expand {}", base::text::Quote(trimmed)));
    // "~name" is the folder "name" in this user's home: no other user's home is looked up.
    std::string_view rest = std::string_view(path).substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    path = base::fs::Utf8FromPath(home / base::fs::PathFromUtf8(rest));
  }
  if (stdfs::path relative = base::fs::PathFromUtf8(path); !relative.is_absolute()) {
    ASSIGN_OR_RETURN(stdfs::path home, env_.home_dir(),
                     fmt::format("resolve {}", base::text::Quote(path)));
    // On Windows "\docs" has a root but no drive: it goes inside the home
    // folder too, where joining it as it stands would keep only the drive.
    if (!relative.has_root_name()) relative = relative.relative_path();
    // check-paths: a path already
    path = base::fs::Utf8FromPath(home / relative);
  }
  return internal::Clean(base::fs::PathFromUtf8(path));
}

base::Result<stdfs::path> Folders::ApplyWorkingDir(std::string_view setting) {
  ASSIGN_OR_RETURN(stdfs::path dir, WorkingDir(setting));
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (!ec && !stdfs::is_directory(dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    base::Error cause = base::fs::PathError("mkdir", dir, internal::ErrnoOf(ec));
    return base::Fail(base::Error::Wrap(
        fmt::format("create working directory {}", base::fs::Utf8FromPath(dir)), std::move(cause)));
  }
  stdfs::current_path(dir, ec);
  if (ec) {
    base::Error cause = base::fs::PathError("chdir", dir, internal::ErrnoOf(ec));
    return base::Fail(
        base::Error::Wrap(fmt::format("chdir {}", base::fs::Utf8FromPath(dir)), std::move(cause)));
  }
  return dir;
}

}  // namespace desktop::paths
