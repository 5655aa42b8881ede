/*
 * Runs the write tool against a temporary folder and checks its message together with the state
 * left on disk. Besides plain creation and overwriting, the tests cover what replacing a file by
 * rename implies: permission bits carried over, links replaced instead of followed, and no
 * temporary file left after a failure. Small fixture helpers build the JSON arguments and turn
 * results into comparable text.
 */
#include "engine/tools/file/write_file_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "engine/tools/file/file_tools_testing.h"

namespace engine::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no guaranteed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class WriteFileToolTest : public ::testing::Test {
 protected:
  // Both arguments are pasted into the JSON unescaped, so a caller must pass them already escaped
  // for JSON.
  base::Result<std::string> Write(const std::string& path, const std::string& content) {
    return tool_.Execute(base::Context::Background(),
                         R"({"path":")" + path + R"(","content":")" + content + R"("})");
  }
  std::string Error(const std::string& args) {
    auto r = tool_.Execute(base::Context::Background(), args);
    // A success is returned as marked text, so a test expecting an error fails with the actual
    // result on show.
    return r ? "(no error) " + *r : r.error().message();
  }

  testing::TempDir dir_;
  WriteFileTool tool_;
};

TEST_F(WriteFileToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.Name(), "write");
  EXPECT_THAT(tool_.Description(),
              StartsWith("Write content to a file at the specified path. If the file exists, it "
                         "will be overwritten."));
  auto schema = base::json::Parse(tool_.InputSchema());
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->Find("properties")->Find("content")->Find("description")->AsString(),
            "The content to write");
  const auto& required = schema->Find("required")->AsArray();
  ASSERT_EQ(required.size(), 2u);
  EXPECT_EQ(required[0].AsString(), "path");
  EXPECT_EQ(required[1].AsString(), "content");
}

TEST_F(WriteFileToolTest, CreatesFoldersThenOverwrites) {
  std::string path = dir_.Path("new/deeper/file.txt");
  EXPECT_EQ(*Write(path, "hello"), "File created successfully: " + path + " (5 bytes)");
  EXPECT_EQ(testing::ReadAll(path), "hello");
  EXPECT_EQ(testing::PermissionsOf(path), 0644u);
  // Only the owner's bits are compared, so the group and other bits of the new folder may differ.
  EXPECT_EQ(testing::PermissionsOf(dir_.Path("new")) & 0700, 0700u);
  // The doubled backslash reaches the JSON parser as a newline escape. The count is then 3 bytes
  // for "caf", 2 for "é" and 1 for the newline, 6 in all.
  EXPECT_EQ(*Write(path, "caf\xc3\xa9\\n"),
            "File overwritten successfully: " + path + " (6 bytes)");
  EXPECT_EQ(testing::ReadAll(path), "caf\xc3\xa9\n");
  EXPECT_THAT(Names(dir_.Path("new/deeper")), ElementsAre("file.txt"));
}

TEST_F(WriteFileToolTest, KeepsThePermissionBitsOfTheFileItReplaces) {
  // The modes are both narrower and wider than the 0644 a new file gets above, so falling back to
  // that default would show in each round.
  for (mode_t mode : {0600, 0755, 0640}) {
    std::string path = dir_.Write("perm.txt", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(Write(path, "new"));
    EXPECT_EQ(testing::PermissionsOf(path), mode) << std::oct << mode;
    EXPECT_EQ(testing::ReadAll(path), "new");
  }
}

// Content is required by the schema, but the tool itself accepts its absence and writes an empty
// file.
TEST_F(WriteFileToolTest, MissingContentEmptiesTheFile) {
  std::string path = dir_.Write("full.txt", "something");
  EXPECT_EQ(*tool_.Execute(base::Context::Background(), R"({"path":")" + path + R"("})"),
            "File overwritten successfully: " + path + " (0 bytes)");
  EXPECT_EQ(testing::ReadAll(path), "");
}

// The last write has no folder part, which checks that creating the parent of a bare file name
// succeeds.
TEST_F(WriteFileToolTest, PathIsCleanedAndTildeIsAFolderName) {
  testing::ScopedChdir here(dir_.path());
  EXPECT_EQ(*Write("~/notes.md", "n"), "File created successfully: ~/notes.md (1 bytes)");
  EXPECT_EQ(testing::ReadAll(dir_.Path("~/notes.md")), "n");
  EXPECT_EQ(*Write("a/./b/../c.txt", "c"), "File created successfully: a/c.txt (1 bytes)");
  EXPECT_EQ(testing::ReadAll(dir_.Path("a/c.txt")), "c");
  EXPECT_EQ(*Write("plain.txt", "p"), "File created successfully: plain.txt (1 bytes)");
}

TEST_F(WriteFileToolTest, ParentThatIsAFileFails) {
  std::string file = dir_.Write("file.txt", "x");
  EXPECT_EQ(Error(R"({"path":")" + file + R"(/child.txt","content":"c"})"),
            "failed to create directory: mkdir " + file + ": not a directory");
  // With two missing levels below the file, the error still names the file that blocks the way,
  // not the deeper folder.
  EXPECT_EQ(Error(R"({"path":")" + file + R"(/a/b.txt","content":"c"})"),
            "failed to create directory: mkdir " + file + ": not a directory");
}

TEST_F(WriteFileToolTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
  // A folder in the target's place: the rename over it fails.
  dir_.Write("spot/target/keep.txt", "keep");
  std::string target = dir_.Path("spot/target");
  // A regular file cannot be renamed over a folder, so the failure comes at the last step, when
  // the temporary file already exists and must be removed.
  std::string err = Error(R"({"path":")" + target + R"(","content":"c"})");
  EXPECT_THAT(err, StartsWith("failed to write file: rename "));
  EXPECT_THAT(err, HasSubstr(" to " + target + ": "));
  EXPECT_THAT(Names(dir_.Path("spot")), ElementsAre("target"));
  EXPECT_EQ(testing::ReadAll(dir_.Path("spot/target/keep.txt")), "keep");
}

// The rename replaces the directory entry, so the link itself becomes a regular file and the file
// it pointed to keeps its text.
TEST_F(WriteFileToolTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  std::string real = dir_.Write("real.txt", "original");
  std::string link = dir_.Path("link.txt");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(*Write(link, "new"), "File overwritten successfully: " + link + " (3 bytes)");
  EXPECT_EQ(testing::ReadAll(real), "original");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadAll(link), "new");
}

TEST_F(WriteFileToolTest, InputErrors) {
  EXPECT_EQ(Error(R"({"content":"x"})"), "path is required");
  EXPECT_THAT(Error(R"({"path":"a","content":7})"), StartsWith("failed to parse input: "));
  // Valid JSON that is not an object is refused as well.
  EXPECT_THAT(Error("[1]"), StartsWith("failed to parse input: "));
}

}  // namespace
}  // namespace engine::tools
