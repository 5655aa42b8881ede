// Making a link to a folder for tests of code that must not follow one.
#ifndef BASE_TESTING_FOLDER_LINK_H_
#define BASE_TESTING_FOLDER_LINK_H_

#include <filesystem>

namespace base::testing {

// A link to the folder `target` at `link`, which the system reports as a
// link (on Windows a reparse point, as it does a junction); false where the
// system makes none. Wine's CreateSymbolicLinkW answers success and makes
// nothing, so there the system's ln makes a Unix symbolic link, which Wine
// reports as a reparse point to a folder.
bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether a link to a folder can be removed as the link. Windows removes a
// junction or a folder's symbolic link with RemoveDirectoryW, whatever the
// folder it names holds; Wine takes a Unix link to a folder for that folder
// and refuses to remove it (the folder is not empty), and no other call
// removes it there.
bool FolderLinksCanBeRemoved();

// Where FolderLinksCanBeRemoved is false, removes `path` with all it holds,
// links included (not followed), with the system's rm; false elsewhere, or
// when `path` is still there.
bool RemoveTreeWithLinks(const std::filesystem::path& path);

}  // namespace base::testing

#endif  // BASE_TESTING_FOLDER_LINK_H_
