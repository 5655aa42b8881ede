#include "engine/tools/search/search_programs.h"

#include "base/process/look_path.h"

namespace engine::tools {

// Function-local statics: initialised exactly once, safe under concurrent
// first calls.
std::string RgBinary() {
  static const std::string path = base::process::LookPath("rg").value_or("");
  return path;
}

std::string FdBinary() {
  static const std::string path = base::process::LookPath("fd").value_or("");
  return path;
}

}  // namespace engine::tools
