// Making a link to a folder for tests of code that must not follow one.
#ifndef BASE_TESTING_FOLDER_LINK_H_
#define BASE_TESTING_FOLDER_LINK_H_

#include <filesystem>

namespace base::testing {

// A link to the folder `target` at `link` (a symbolic link; on Windows one
// that the system reports as a reparse point, as it does a junction); false
// where the system makes none.
bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace base::testing

#endif  // BASE_TESTING_FOLDER_LINK_H_
