#include "base/testing/tree_paths.h"

#include <cstdlib>

namespace base::testing {
namespace {

std::string Under(const char* variable, std::string_view relative) {
  const char* root = std::getenv(variable);
  if (root == nullptr || *root == '\0') return std::string(relative);
  std::string path(root);
  path += '/';
  path += relative;
  return path;
}

}  // namespace

std::string SourcePath(std::string_view relative) { return Under("ZK_SOURCE_DIR", relative); }

std::string BuildPath(std::string_view relative) { return Under("ZK_BINARY_DIR", relative); }

}  // namespace base::testing
