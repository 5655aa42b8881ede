// Damage to a file on disk, for the tests of what a store does with a file
// it cannot read.
#ifndef BASE_TESTING_DAMAGED_FILE_H_
#define BASE_TESTING_DAMAGED_FILE_H_

#include <filesystem>
#include <ios>

namespace base::testing {

// Overwrites `size` bytes of the file at `offset` with a pattern no SQLite
// page holds; false when the file could not be written.
bool DamageFile(const std::filesystem::path& file, std::streamoff offset, std::streamsize size);

}  // namespace base::testing

#endif  // BASE_TESTING_DAMAGED_FILE_H_
