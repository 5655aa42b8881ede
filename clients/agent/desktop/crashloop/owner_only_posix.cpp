/*
 * Requires exact modes: 0700 on the data folder itself and 0600 on each regular file found below
 * it, stopping at the first mismatch.
 */
#include <fmt/core.h>
#include <sys/stat.h>

#include <system_error>

#include "clients/agent/desktop/crashloop/modes.h"

namespace desktop::crashloop {

namespace stdfs = std::filesystem;

base::Status CheckOwnerOnly(const stdfs::path& data) {
  struct stat st {};
  if (::stat(data.c_str(), &st) != 0) return base::Fail("stat " + data.string());
  // The mask keeps the setuid, setgid and sticky bits, so 01700 fails too.
  if ((st.st_mode & 07777) != 0700) {
    return base::Fail(fmt::format("data folder has mode {:o}, want 700", st.st_mode & 07777));
  }
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    // lstat judges a symbolic link as itself, so links are skipped like folders.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 07777) != 0600) {
      return base::Fail(
          fmt::format("{} has mode {:o}, want 600", it->path().string(), st.st_mode & 07777));
    }
  }
  // A walk error also ends the loop, so it must be told apart from completion here.
  if (ec) return base::Fail("walk " + data.string() + ": " + ec.message());
  return base::Ok();
}

}  // namespace desktop::crashloop
