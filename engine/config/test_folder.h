// A fresh temporary folder for a test, removed with everything in it.
#ifndef ENGINE_CONFIG_TEST_FOLDER_H_
#define ENGINE_CONFIG_TEST_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"
#include "engine/config/store.h"

namespace engine::config::testing {

// Owner-only files are a matter of permission bits on POSIX; Windows has none
// (a file's access list follows its folder's), so checks of them skip there.
#ifdef _WIN32
inline constexpr bool kHasPermissionBits = false;
#else
inline constexpr bool kHasPermissionBits = true;
#endif

class TestFolder {
 public:
  TestFolder() : dir_("zk-config"), path_(dir_.path()) {}

  const std::filesystem::path& path() const { return path_; }

  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / base::fs::PathFromUtf8(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / base::fs::PathFromUtf8(name), std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(path_ / base::fs::PathFromUtf8(name));
  }
  unsigned Mode(const std::string& name) const {
    std::error_code ec;
    std::filesystem::file_status status =
        std::filesystem::status(path_ / base::fs::PathFromUtf8(name), ec);
    if (ec) return 0;
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::all);
  }
  // The names in the folder, sorted, without the lock file that saves share.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      std::string name = base::fs::Utf8FromPath(e.path().filename());
      if (name != kLockFileName) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  base::testing::ScopedTempDir dir_;
  std::filesystem::path path_;
};

}  // namespace engine::config::testing

#endif  // ENGINE_CONFIG_TEST_FOLDER_H_
