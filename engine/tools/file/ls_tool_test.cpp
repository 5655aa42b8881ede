/*
 * Runs the ls tool on real folders and compares its text output, byte for byte in most cases, and
 * its error messages. List wraps a path into the JSON input, while Error takes the whole input so
 * that malformed ones can be tried too. The last test calls ListFilesUpTo directly with small
 * limits, which Execute does not let a caller choose.
 */
#include "engine/tools/file/ls_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/json/reader.h"
#include "engine/tools/file/file_tools_testing.h"

namespace engine::tools {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// The tool's own marks are private to its source file, so the same bytes, trailing space included,
// are spelled out again here. Both places must change together.
constexpr char kDir[] = "\xf0\x9f\x93\x81 ";   // folder mark
constexpr char kFile[] = "\xf0\x9f\x93\x84 ";  // anything else

class LsToolTest : public ::testing::Test {
 protected:
  base::Result<std::string> List(const std::string& path) {
    // The path is pasted in unescaped, so it must not hold a quote or a backslash.
    return tool_.Execute(base::Context::Background(), R"({"path":")" + path + R"("})");
  }
  std::string Error(const std::string& args) {
    auto r = tool_.Execute(base::Context::Background(), args);
    // An unexpected success comes back as marked text, so the comparison fails and shows the
    // output instead of reading a missing error.
    return r ? "(no error) " + *r : r.error().message();
  }

  testing::TempDir dir_;
  LsTool tool_;
};

TEST_F(LsToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.Name(), "ls");
  EXPECT_EQ(tool_.Description(),
            "List the files and directories at the specified path, with names, types and sizes. "
            "Use it to explore a directory. To find files by name pattern anywhere below a "
            "directory, use glob; to search file contents, use grep.");
  auto schema = base::json::Parse(tool_.InputSchema());
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->Find("properties")->Find("path")->Find("description")->AsString(),
            "The directory path to list");
  EXPECT_EQ(schema->Find("required")->AsArray()[0].AsString(), "path");
}

TEST_F(LsToolTest, ListsOneLevelSortedByBytesWithHiddenEntries) {
  dir_.Write("tree/b.txt", "b");
  dir_.Write("tree/.hidden", "h");
  dir_.Write("tree/Z.md", "z");
  dir_.Write("tree/a_dir/nested/deep.txt", "d");
  dir_.Mkdir("tree/.git");
  // std::string compares bytes as unsigned, so the lead byte 0xC3 is above every ASCII letter.
  dir_.Write("tree/\xc3\xa9t\xc3\xa9.txt", "e");  // sorts after ASCII names
  ASSERT_EQ(::symlink(dir_.Path("tree/a_dir").c_str(), dir_.Path("tree/link_to_dir").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir_.Path("tree/dangling").c_str()), 0);
  std::string root = dir_.Path("tree");
  // The order follows the first bytes: '.' is 0x2E, 'Z' is 0x5A and 'a' is 0x61, which puts Z.md
  // before a_dir. Nothing from inside a_dir appears, and both links carry the file mark, whatever
  // they point to.
  EXPECT_EQ(*List(root), "Contents of " + root + ":\n\n" + kDir + ".git\n" + kFile + ".hidden\n" +
                             kFile + "Z.md\n" + kDir + "a_dir\n" + kFile + "b.txt\n" + kFile +
                             "dangling\n" + kFile + "link_to_dir\n" + kFile +
                             "\xc3\xa9t\xc3\xa9.txt\n");
}

TEST_F(LsToolTest, ALinkToAFolderIsListedThrough) {
  dir_.Write("real/inside.txt", "x");
  ASSERT_EQ(::symlink(dir_.Path("real").c_str(), dir_.Path("alias").c_str()), 0);
  // The link given as the path is followed, yet the heading keeps the link's own path.
  EXPECT_EQ(*List(dir_.Path("alias")),
            "Contents of " + dir_.Path("alias") + ":\n\n" + kFile + "inside.txt\n");
}

TEST_F(LsToolTest, EmptyFolder) {
  std::string empty = dir_.Mkdir("empty");
  EXPECT_EQ(*List(empty), "Contents of " + empty + ":\n\n");
}

TEST_F(LsToolTest, StopsAfter500Entries) {
  std::string root = dir_.Mkdir("crowd");
  // Made in reverse so that the kept names are not simply the first read.
  for (int i = 500; i >= 0; --i) {
    char name[16];
    // Leading zeros make byte order equal to numeric order, so of the 501 names f000 to f500 the
    // one left out is f500.
    std::snprintf(name, sizeof name, "f%03d", i);
    dir_.Write(std::string("crowd/") + name, "");
  }
  auto r = List(root);
  ASSERT_TRUE(r);
  EXPECT_THAT(*r,
              StartsWith("Contents of " + root + ":\n\n" + kFile + "f000\n" + kFile + "f001\n"));
  EXPECT_THAT(*r, EndsWith(std::string(kFile) + "f499\n\n[Listing truncated: 500 of 501 entries "
                                                "shown. Narrow the path to see the rest.]\n"));
  // Two line ends come from the heading and its blank line, 500 from the entries, and two from the
  // note, which starts with a line end of its own.
  EXPECT_EQ(std::count(r->begin(), r->end(), '\n'), 2 + 500 + 2);
}

TEST_F(LsToolTest, PathIsCleanedButNotExpandedOrMadeAbsolute) {
  dir_.Write("work/sub/x.txt", "x");
  testing::ScopedChdir here(dir_.Path("work"));
  EXPECT_EQ(*List("./sub/../sub//"), "Contents of sub:\n\n" + std::string(kFile) + "x.txt\n");
  // Without expansion "~" is just a name that does not exist yet. Once a folder of that name is
  // made below, the same input lists it.
  EXPECT_EQ(Error(R"({"path":"~"})"), "path not found: ~");
  dir_.Write("work/~/in-tilde.txt", "t");
  EXPECT_EQ(*List("~"), "Contents of ~:\n\n" + std::string(kFile) + "in-tilde.txt\n");
}

TEST_F(LsToolTest, Errors) {
  std::string file = dir_.Write("file.txt", "x");
  EXPECT_EQ(Error(R"({"path":")" + dir_.Path("missing") + R"("})"),
            "path not found: " + dir_.Path("missing"));
  EXPECT_EQ(Error(R"({"path":")" + file + R"("})"), "path is not a directory: " + file);
  // A path below a regular file fails with another kind than not-found, so it takes the wrapped
  // branch of Execute.
  EXPECT_EQ(Error(R"({"path":")" + file + R"(/x"})"),
            "failed to stat path: stat " + file + "/x: not a directory");
  EXPECT_EQ(Error(R"({"path":""})"), "path is required");
  EXPECT_THAT(Error(R"({"path":["a"]})"), StartsWith("failed to parse input: "));
  EXPECT_THAT(Error("not json"), StartsWith("failed to parse input: "));
}

TEST(ListFilesUpToTest, KeepsTheFirstNamesAndCountsAll) {
  testing::TempDir dir;
  for (const char* name : {"d", "b", "e", "a", "c"}) dir.Write(name, "");
  // In byte order the names are a, b, c, c0, d, e. The folder c0 falls just past a limit of 3 but
  // still counts towards the total of 6.
  dir.Mkdir("c0");
  auto listing = ListFilesUpTo(dir.path(), 3);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->total, 6u);
  ASSERT_EQ(listing->entries.size(), 3u);
  EXPECT_EQ(listing->entries[0].name, "a");
  EXPECT_EQ(listing->entries[2].name, "c");
  EXPECT_FALSE(listing->entries[2].is_dir);
  auto none = ListFilesUpTo(dir.path(), 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->total, 6u);
  // Without the check made by Execute, a path to a file is only noticed when the folder is opened.
  EXPECT_EQ(ListFilesUpTo(dir.Path("a"), 10).error().message(),
            "open " + dir.Path("a") + ": not a directory");
}

}  // namespace
}  // namespace engine::tools
