// Fixtures for the search and command tools' tests: temporary trees of real
// files, and a private folder of the optional search programs (links to the
// installed ones, or scripts that stand in for them) looked up the way the
// tools look them up.
#ifndef ENGINE_TOOLS_SEARCH_SEARCH_TOOLS_TESTING_H_
#define ENGINE_TOOLS_SEARCH_SEARCH_TOOLS_TESTING_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/process/look_path.h"
#include "engine/tools/file/file_tools_testing.h"

namespace engine::tools::search_testing {

// A folder under the system's temporary folder, removed with its contents.
using Tree = testing::TempDir;
using testing::ReadAll;

// Runs the rest of the scope in `dir`.
using InDir = testing::ScopedChdir;

class ProgramDir {
 public:
  // `name` in this folder as a link to the installed program `installed`
  // (found on the process's search path); false when that is not installed.
  bool Link(const std::string& name, const std::string& installed) {
    auto target = base::process::LookPath(installed);
    if (!target) return false;
    std::filesystem::create_symlink(*target, dir_.Path(name));
    return true;
  }
  // `name` in this folder as a bash script with `body`, in place of
  // whatever was there.
  void Script(const std::string& name, const std::string& body) {
    std::string path = dir_.Write(name, "#!/bin/bash\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // The program as the tools find it on a search path of this folder alone:
  // empty text when it is not there.
  std::string Find(const std::string& name) const {
    return base::process::LookPath(name, dir_.path()).value_or("");
  }
  std::string Path(const std::string& rel) const { return dir_.Path(rel); }

 private:
  Tree dir_;
};

}  // namespace engine::tools::search_testing

#endif  // ENGINE_TOOLS_SEARCH_SEARCH_TOOLS_TESTING_H_
