// Test support: a temporary folder standing in for the home folder, with the
// warnings a Folders prints collected for assertions.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_TEST_HOME_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_TEST_HOME_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/paths/environment.h"

namespace desktop::paths::testing {

namespace stdfs = std::filesystem;

// A fresh folder ("zk-paths-..."), below `parent` when one is given.
class TempDir : public base::testing::ScopedTempDir {
 public:
  TempDir() : ScopedTempDir("zk-paths") {}
  explicit TempDir(const stdfs::path& parent) : ScopedTempDir(parent, "zk-paths") {}
};

#ifdef _WIN32
// Windows has no permission bits to give.
inline void WriteFile(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
#else
inline void WriteFile(const stdfs::path& path, const std::string& text, mode_t mode = 0644) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}
#endif

inline std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifndef _WIN32
inline mode_t ModeOf(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
#endif

// Every entry below `dir`, relative with "/" between names, sorted: a whole
// tree in one comparison.
inline std::vector<std::string> Tree(const stdfs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::end(it);
       it.increment(ec)) {
    const std::u8string name = it->path().lexically_relative(dir).generic_u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A home folder and a configuration folder inside it ("home/.config").
class TestHome {
 public:
  TestHome() : home_(root_.path() / "home"), config_(home_ / ".config") {
    stdfs::create_directories(home_);
  }

  const stdfs::path& root() const { return root_.path(); }
  const stdfs::path& home() const { return home_; }
  stdfs::path data() const { return home_ / ".zendro-agent"; }
  stdfs::path previous() const { return config_ / "zendro-agent"; }
  stdfs::path oldest() const { return home_ / ".velmora"; }
  void set_config_dir(stdfs::path dir) { config_ = std::move(dir); }

  Environment env() {
    return Environment{
        .home_dir = [this]() -> base::Result<stdfs::path> { return home_; },
        .user_config_dir = [this]() -> base::Result<stdfs::path> { return config_; },
        .warn =
            [this](std::string_view line) {
              std::lock_guard<std::mutex> lock(mu_);
              warnings_.emplace_back(line);
            },
    };
  }

  std::vector<std::string> warnings() {
    std::lock_guard<std::mutex> lock(mu_);
    return warnings_;
  }

 private:
  TempDir root_;
  stdfs::path home_;
  stdfs::path config_;
  std::mutex mu_;
  std::vector<std::string> warnings_;
};

}  // namespace desktop::paths::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_TEST_HOME_H_
