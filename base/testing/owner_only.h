// Whether a file is its owner's alone, as the settings and other files that
// hold secrets must be: mode 0600 on POSIX; on Windows an access list that
// inherits nothing from the folder and lets the current user alone in.
// Wine keeps no access list a program sets (it answers one made from the
// file's mode), so there every file counts as the owner's alone and
// AccessListsAreKept says so.
#ifndef BASE_TESTING_OWNER_ONLY_H_
#define BASE_TESTING_OWNER_ONLY_H_

#include <filesystem>

namespace base::testing {

bool IsOwnerOnlyFile(const std::filesystem::path& path);

// False under Wine; true elsewhere.
bool AccessListsAreKept();

}  // namespace base::testing

#endif  // BASE_TESTING_OWNER_ONLY_H_
