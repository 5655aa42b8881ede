#include "base/testing/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/testing/folder_link.h"

namespace base::testing {

namespace {

std::filesystem::path DefaultParent() {
#ifdef _WIN32
  return std::filesystem::temp_directory_path();
#else
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#endif
}

// mkdtemp's contract: the trailing six Xs become a fresh name of a new
// owner-only folder; nullptr on failure. Windows has no mkdtemp: there the
// folder inherits the access list of its parent, the user's own temporary
// folder.
char* MakeTempDir(char* pattern) {
#ifndef _WIN32
  return ::mkdtemp(pattern);
#else
  std::string p = pattern;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = p.size() - 6; i < p.size(); ++i) p[i] = kChars[random() % 36];
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      std::copy(p.begin(), p.end(), pattern);
      return pattern;
    }
    if (ec) return nullptr;
  }
  return nullptr;
#endif
}

}  // namespace

ScopedTempDir::ScopedTempDir(std::string_view prefix) : ScopedTempDir(DefaultParent(), prefix) {}

ScopedTempDir::ScopedTempDir(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / base::fs::PathFromUtf8(std::string(prefix) + "-XXXXXX")).string();
  if (MakeTempDir(pattern.data()) == nullptr) {
    // Nothing a test can do without its folder.
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = std::filesystem::canonical(pattern);
}

// A link to a folder that Wine cannot remove goes with the system's rm.
ScopedTempDir::~ScopedTempDir() {
  if (!base::fs::RemoveAll(path_)) (void)RemoveTreeWithLinks(path_);
}

std::filesystem::path ScopedTempDir::Path(std::string_view rel) const {
  return path_ / base::fs::PathFromUtf8(rel);
}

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
