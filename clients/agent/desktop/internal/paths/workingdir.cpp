#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/fs/path_error.h"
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
    path = (home / rest).string();
  }
  if (!stdfs::path(path).is_absolute()) {
    ASSIGN_OR_RETURN(stdfs::path home, env_.home_dir(),
                     fmt::format("resolve {}", base::text::Quote(path)));
    path = (home / path).string();
  }
  return internal::Clean(path);
}

base::Result<stdfs::path> Folders::ApplyWorkingDir(std::string_view setting) {
  ASSIGN_OR_RETURN(stdfs::path dir, WorkingDir(setting));
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (!ec && !stdfs::is_directory(dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    base::Error cause = base::fs::PathError("mkdir", dir, ec.value());
    return base::Fail(base::Error::Wrap(fmt::format("create working directory {}", dir.string()),
                                        std::move(cause)));
  }
  if (::chdir(dir.c_str()) != 0) {
    base::Error cause = base::fs::PathError("chdir", dir, errno);
    return base::Fail(base::Error::Wrap(fmt::format("chdir {}", dir.string()), std::move(cause)));
  }
  return dir;
}

}  // namespace desktop::paths
