// Finding a program on the executable search path.
#ifndef BASE_PROCESS_LOOK_PATH_H_
#define BASE_PROCESS_LOOK_PATH_H_

#include <optional>
#include <string>
#include <string_view>

namespace base::process {

// The full path of the first executable file called `name` in the folders of
// `search_path` (PATH's syntax: ':'-separated, ';' on Windows, where the
// extensions of PATHEXT are tried too). Empty and relative folders are
// skipped, so a program is never picked up from the current directory. A
// name with a directory separator is checked as it stands.
std::optional<std::string> LookPath(std::string_view name, std::string_view search_path);

// The same over the process's PATH at this moment.
std::optional<std::string> LookPath(std::string_view name);

}  // namespace base::process

#endif  // BASE_PROCESS_LOOK_PATH_H_
