// Fixtures for the search and command tools' tests: temporary trees of real
// files, and a private folder of the optional search programs (links to the
// installed ones, or scripts that stand in for them) looked up the way the
// tools look them up.
#ifndef ENGINE_TOOLS_SEARCH_TOOLS_TESTING_H_
#define ENGINE_TOOLS_SEARCH_TOOLS_TESTING_H_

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

namespace engine::tools::search_testing {

// A folder under the system's temporary folder, removed with its contents.
class Tree {
 public:
  Tree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/search-tools-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  std::string Path(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Writes `data` to `rel`, making its folders. Whatever was at `rel` is
  // removed first, so a link is replaced, never written through.
  std::string Write(std::string_view rel, std::string_view data) const {
    std::string full = Path(rel);
    std::error_code ec;
    std::filesystem::remove(full, ec);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return full;
  }
  // A file of `size` bytes that begins with `head`, the rest a hole.
  std::string WriteSized(std::string_view rel, std::string_view head, uintmax_t size) const {
    std::string full = Write(rel, head);
    std::filesystem::resize_file(full, size);
    return full;
  }
  std::string Mkdir(std::string_view rel) const {
    std::string full = Path(rel);
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the rest of the scope in `dir`.
class InDir {
 public:
  explicit InDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;
  ~InDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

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

#endif  // ENGINE_TOOLS_SEARCH_TOOLS_TESTING_H_
