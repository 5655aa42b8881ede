#include "base/testing/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace base::testing {

namespace {

std::filesystem::path DefaultParent() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

ScopedTempDir::ScopedTempDir(std::string_view prefix) : ScopedTempDir(DefaultParent(), prefix) {}

ScopedTempDir::ScopedTempDir(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Nothing a test can do without its folder.
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = std::filesystem::canonical(pattern);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScopedTempDir::Path(std::string_view rel) const { return path_ / rel; }

std::filesystem::path ScopedTempDir::Write(std::string_view rel, std::string_view data) const {
  std::filesystem::path full = Path(rel);
  std::error_code ec;
  std::filesystem::remove(full, ec);
  std::filesystem::create_directories(full.parent_path(), ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return full;
}

std::string ScopedTempDir::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace base::testing
