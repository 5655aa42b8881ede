/*
 * Builds a small folder tree on disk before each fixture test and checks which paths FindFiles
 * returns from it and in what order. Walk runs the search under a background context and turns an
 * error into a test failure plus an empty list, so that the tests can compare plain lists of
 * paths. The test of an ended context calls FindFiles directly because it needs the error itself.
 * The last test checks the two skip-list helpers without the tree.
 */
#include "engine/tools/file/file_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tools/search/search_tools_testing.h"

namespace engine::tools {
namespace {

using search_testing::Tree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A tree with something of every kind the walk treats specially.
class FileWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.txt", "a");
    dir_.Write("B.md", "b");
    dir_.Write("a/inner.txt", "inner");  // the folder "a" comes before "a.txt" in a lexical walk
    dir_.Write("sub/c.go", "c");
    dir_.Write("sub/deep/d.go", "d");
    dir_.Write(".hidden.txt", "h");
    dir_.Write(".cache/in_hidden_dir.txt", "h");
    dir_.Write("node_modules/pkg/index.js", "n");
    dir_.Write("vendor/v.go", "v");
    dir_.Write("sub/build/out.txt", "b");
    dir_.Write("image.PNG", "png");
    dir_.Write("archive.tar.gz", "gz");
    dir_.Write("data.DB", "db");
    // AdmitFile refuses only sizes above the cap, so exact.log with 8388608 bytes is kept and
    // big.log with one byte more is dropped.
    dir_.WriteSized("exact.log", "x", kMaxWalkFileSize);
    dir_.WriteSized("big.log", "x", kMaxWalkFileSize + 1);
    // Both links are listed as files. The walk asks is_symlink before is_directory, so the files
    // of sub do not appear a second time below link_to_sub, and a missing target does no harm
    // because it is not examined.
    std::filesystem::create_directory_symlink(dir_.Path("sub"), dir_.Path("link_to_sub"));
    std::filesystem::create_symlink(dir_.Path("missing"), dir_.Path("dangling"));
  }

  std::vector<std::string> Walk(const std::string& root, std::string_view pattern = "") {
    auto files = FindFiles(base::Context::Background(), root, pattern);
    EXPECT_TRUE(files.has_value());
    return files.value_or(std::vector<std::string>{});
  }

  Tree dir_;
};

TEST_F(FileWalkTest, AdmitsOrdinaryFilesInLexicalOrder) {
  const std::string r = dir_.path();
  // Names are sorted within each folder, so "a" comes before "a.txt". Sorting whole paths would
  // swap the two, since '.' (0x2E) is below '/' (0x2F).
  EXPECT_THAT(Walk(r), ElementsAre(r + "/B.md", r + "/a/inner.txt", r + "/a.txt", r + "/dangling",
                                   r + "/exact.log", r + "/link_to_sub", r + "/sub/c.go",
                                   r + "/sub/deep/d.go"));
}

TEST_F(FileWalkTest, PatternMatchesTheNameAlone) {
  const std::string r = dir_.path();
  EXPECT_THAT(Walk(r, "*.go"), ElementsAre(r + "/sub/c.go", r + "/sub/deep/d.go"));
  EXPECT_THAT(Walk(r, "[ab].*"), ElementsAre(r + "/a.txt"));
  // Skipped extensions stay skipped whatever the pattern asks for.
  EXPECT_THAT(Walk(r, "*.PNG"), IsEmpty());
  EXPECT_THAT(Walk(r, "*.png"), IsEmpty());
  // An unclosed class does not compile, so MatchName refuses each name and the walk succeeds with
  // an empty list.
  EXPECT_THAT(Walk(r, "["), IsEmpty());
}

TEST_F(FileWalkTest, StartFolderIsJudgedByItsName) {
  EXPECT_THAT(Walk(dir_.Path("node_modules")), IsEmpty());
  EXPECT_THAT(Walk(dir_.Path(".cache")), IsEmpty());
  EXPECT_THAT(Walk(dir_.Path("sub/build")), IsEmpty());
  EXPECT_THAT(Walk(dir_.Path("sub/deep")), ElementsAre(dir_.Path("sub/deep/d.go")));
  // Reached through a link, the start folder is still walked.
  EXPECT_THAT(Walk(dir_.Path("link_to_sub")),
              ElementsAre(dir_.Path("link_to_sub/c.go"), dir_.Path("link_to_sub/deep/d.go")));
  // "." and ".." are walked, and paths below them are written without "./".
  search_testing::InDir in_sub(dir_.Path("sub"));
  EXPECT_THAT(Walk("."), ElementsAre("c.go", "deep/d.go"));
  EXPECT_THAT(Walk("..", "*.go"), ElementsAre("../sub/c.go", "../sub/deep/d.go"));
}

TEST_F(FileWalkTest, MissingRootGivesNoFiles) {
  // A root that does not exist is not a directory and fails the exists check, which gives an empty
  // success and not an error.
  EXPECT_THAT(Walk(dir_.Path("nowhere")), IsEmpty());
}

TEST_F(FileWalkTest, EndedContextStopsTheWalk) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto files = FindFiles(ctx, dir_.path(), "");
  ASSERT_FALSE(files.has_value());
  EXPECT_TRUE(files.error().IsCanceled());
}

TEST(SkipListsTest, NamesAndExtensions) {
  EXPECT_TRUE(IsSkippedDir("node_modules"));
  EXPECT_TRUE(IsSkippedDir(".terraform"));
  EXPECT_FALSE(IsSkippedDir("Node_Modules"));
  EXPECT_TRUE(HasSkippedExtension("x.WOFF2"));
  EXPECT_TRUE(HasSkippedExtension("backup.tar.gz"));
  // Without a dot there is no extension, even when the whole name spells one.
  EXPECT_FALSE(HasSkippedExtension("gz"));
  EXPECT_FALSE(HasSkippedExtension("notes.txt"));
  EXPECT_FALSE(HasSkippedExtension("tar.gz.txt"));
}

}  // namespace
}  // namespace engine::tools
