#include "base/testing/folder_link.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "base/fs/system_path.h"
#endif

namespace base::testing {

bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  // Wine answers success and makes nothing: the link must be there.
  const std::wstring at = base::fs::SystemPath(link);
  if (!::CreateSymbolicLinkW(
          at.c_str(), base::fs::SystemPath(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  std::error_code made;
  std::filesystem::create_directory_symlink(target, link, made);
  return !made;
#endif
}

}  // namespace base::testing
