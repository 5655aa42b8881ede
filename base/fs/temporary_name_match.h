// Whether a file name has the shape of a writer's temporaries, shared by the
// platforms' folder scans.
#ifndef BASE_FS_TEMPORARY_NAME_MATCH_H_
#define BASE_FS_TEMPORARY_NAME_MATCH_H_

#include <string_view>

#include "base/fs/temporaries.h"

namespace base::fs {

bool MatchesTemporaryName(std::string_view file, const TemporaryName& name);

}  // namespace base::fs

#endif  // BASE_FS_TEMPORARY_NAME_MATCH_H_
