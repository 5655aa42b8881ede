// Removing the temporary files that writes cut short (a killed process, a
// power loss) leave behind. Such files hold whatever was being written, keys
// and secrets included, so a store that writes through temporaries clears its
// own before each write: at most one write's temporary then exists at a time.
#ifndef BASE_FS_TEMPORARIES_H_
#define BASE_FS_TEMPORARIES_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error/error.h"

namespace base::fs {

// The names of one writer's temporaries: `prefix`, then `unique_length`
// letters and digits (what mkstemp puts in place of its Xs), then `suffix`.
struct TemporaryName {
  std::string prefix;
  std::string suffix;
  size_t unique_length = 6;
};

// The temporaries WriteFileAtomic makes for `target`: "." + its name +
// ".tmp-" and six letters or digits, in the target's folder.
TemporaryName AtomicWriteTemporary(const std::filesystem::path& target);

// Whether `folder` holds a regular file whose name has the shape of `name`
// (links are not followed); false when the folder cannot be read.
bool HasTemporaries(const std::filesystem::path& folder, const TemporaryName& name);

// Removes from `folder` every regular file whose name has the shape of
// `name`. Links (whatever they point to), folders and other files are left
// alone; nothing is followed. A file that vanishes meanwhile is no error; a
// folder that does not exist holds nothing to remove. Callers hold whatever
// lock their writers hold, so that no write in progress loses its file.
Status RemoveTemporaries(const std::filesystem::path& folder, const TemporaryName& name);

}  // namespace base::fs

#endif  // BASE_FS_TEMPORARIES_H_
