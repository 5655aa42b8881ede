// Temporary folders for the file tools' tests: made under the system's
// temporary folder, removed with everything in them at the end of the test.
#ifndef ENGINE_TOOLS_FILE_FILE_TOOLS_TESTING_H_
#define ENGINE_TOOLS_FILE_FILE_TOOLS_TESTING_H_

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

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"

namespace engine::tools::testing {

// A UTF-8 path in the form the tests' own file calls take, also past
// MAX_PATH on Windows.
inline std::filesystem::path NativePath(const std::string& utf8) {
  return base::fs::SystemPathFromUtf8(utf8);
}

class TempDir {
 public:
  // The canonical form, so paths the tools make absolute compare equal.
  TempDir() : dir_("file-tools-test"), path_(base::fs::Utf8FromPath(dir_.path())) {}

  const std::string& path() const { return path_; }
  std::string Path(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Writes `data` to `rel`, making its folders. Whatever was at `rel` is
  // removed first, so a link is replaced, never written through.
  std::string Write(std::string_view rel, std::string_view data) const {
    std::string full = Path(rel);
    const std::filesystem::path native = NativePath(full);
    std::error_code ec;
    std::filesystem::remove(native, ec);
    std::filesystem::create_directories(native.parent_path());
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return full;
  }
  // A file of `size` bytes that begins with `head`, the rest a hole.
  std::string WriteSized(std::string_view rel, std::string_view head, uintmax_t size) const {
    std::string full = Write(rel, head);
    std::filesystem::resize_file(NativePath(full), size);
    return full;
  }
  std::string Mkdir(std::string_view rel) const {
    std::string full = Path(rel);
    std::filesystem::create_directories(NativePath(full));
    return full;
  }

 private:
  base::testing::ScopedTempDir dir_;
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline mode_t PermissionsOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs the test body in `dir` and moves back afterwards.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;
  ~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

}  // namespace engine::tools::testing

#endif  // ENGINE_TOOLS_FILE_FILE_TOOLS_TESTING_H_
