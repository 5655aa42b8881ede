// Paths of files in the source tree and the build folder, for tests. CTest
// runs every test with ZK_SOURCE_DIR and ZK_BINARY_DIR set
// (cmake/package.cmake); a test names a file relative to one of them and the
// folder is read at run time. A path compiled into a test would differ in
// every clone, and ccache would compile the test again in each.
//
//   probe.program = base::testing::BuildPath(ZK_LOCK_PROBE);  // "base/fs/lock_probe"
#ifndef BASE_TESTING_TREE_PATHS_H_
#define BASE_TESTING_TREE_PATHS_H_

#include <string>
#include <string_view>

namespace base::testing {

// $ZK_SOURCE_DIR/relative; `relative` alone when the variable is not set.
std::string SourcePath(std::string_view relative);
// $ZK_BINARY_DIR/relative; `relative` alone when the variable is not set.
std::string BuildPath(std::string_view relative);

}  // namespace base::testing

#endif  // BASE_TESTING_TREE_PATHS_H_
