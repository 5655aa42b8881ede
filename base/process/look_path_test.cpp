#include "base/process/look_path.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"

namespace base::process {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kSep = ';';
#else
constexpr char kSep = ':';
#endif

class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "a");
    fs::create_directories(root_.path() / "b");
  }

  // An executable program is a file with the execute bit, on Windows one
  // whose extension is in PATHEXT; the other kind has neither.
  fs::path Make(const fs::path& rel, bool executable) {
    // check-paths: rel is a path
    fs::path p = (root_.path() / rel).make_preferred();
#ifdef _WIN32
    if (executable) p += ".exe";
    std::ofstream(p) << "MZ";
#else
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
#endif
    return p;
  }

  base::testing::ScopedTempDir root_{"zk_lookpath"};
};

TEST_F(LookPathTest, FirstExecutableInOrderWins) {
  Make("a/tool", false);  // not executable: skipped
  fs::path b = Make("b/tool", true);
  std::string path = (root_.path() / "a").string() + kSep + (root_.path() / "b").string();
  EXPECT_EQ(LookPath("tool", path), b.string());
  EXPECT_EQ(LookPath("missing", path), std::nullopt);
  EXPECT_EQ(LookPath("", path), std::nullopt);
}

// A folder in any script, such as the npm folder below a user's profile;
// on Windows the file ".exe" matches PATHEXT's ".EXE".
TEST_F(LookPathTest, FolderNamedInAnyScript) {
  const fs::path folder = root_.path() / base::fs::PathFromUtf8("李雷 Zoë") / "npm";
  fs::create_directories(folder);
  fs::path program = Make(fs::relative(folder, root_.path()) / "anydoc", true);
  const std::string path =
      base::fs::Utf8FromPath(root_.path() / "a") + kSep + base::fs::Utf8FromPath(folder);
  EXPECT_EQ(LookPath("anydoc", path), base::fs::Utf8FromPath(program));
}

TEST_F(LookPathTest, EmptyAndRelativeFoldersAreSkipped) {
  Make("a/tool", true);
  fs::path cwd = fs::current_path();
  fs::current_path(root_.path() / "a");
  EXPECT_EQ(LookPath("tool", std::string{kSep, kSep, '.'}), std::nullopt);
  EXPECT_EQ(LookPath("tool", "a"), std::nullopt);
  fs::current_path(cwd);
}

TEST_F(LookPathTest, FoldersAreNotPrograms) {
  fs::create_directories(root_.path() / "a" / "sub");
  EXPECT_EQ(LookPath("sub", (root_.path() / "a").string()), std::nullopt);
}

TEST_F(LookPathTest, NameWithSeparatorIsCheckedAsItStands) {
  fs::path p = Make("a/tool", true);
  EXPECT_EQ(LookPath(p.string(), ""), p.string());
  EXPECT_EQ(LookPath((root_.path() / "a/none").string(), ""), std::nullopt);
}

}  // namespace
}  // namespace base::process
