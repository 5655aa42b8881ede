// Folder creation on Windows: wide-character calls, so names outside the
// ANSI code page survive, and the "\\?\" form past MAX_PATH. There are no
// permission bits: a new folder inherits its parent's access list, and
// `mode` is not used.
#include <windows.h>

#include <cerrno>

#include "base/fs/directories.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"

namespace base::fs {

Status CreateDirectories(const std::filesystem::path& dir, mode_t /*mode*/) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // "C:", "C:\", "\\server\" and the like are never made.
    if (partial == partial.root_path() || partial == partial.root_name()) continue;
    const std::wstring system = SystemPath(partial);
    if (::CreateDirectoryW(system.c_str(), nullptr)) continue;
    const DWORD code = ::GetLastError();
    // A share's name ("\\server\share") fails with codes of its own although
    // it is there: what counts is whether a folder stands at the path now.
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      return Fail(PathError("mkdir", partial, ENOTDIR));
    }
    return Fail(PathError("mkdir", partial, ErrnoFromWindows(code)));
  }
  return Ok();
}

}  // namespace base::fs
