/*
 * Exercises the edit tool through its JSON entry point and then its three text helpers directly.
 * The fixture tests write a file into a temporary folder, run the tool on it, and check both the
 * returned text and what is on disk. Most matching behaviour sits in one table, where each row
 * gives the file before, the blocks, and either the text after or the number of the failing block.
 * The helper tests at the end pin down window placement and diff layout without touching files.
 */
#include "engine/tools/file/replace_in_file_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "engine/tools/file/file_tools_testing.h"

namespace engine::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Everything that follows "Block N" in the failure message, spelled out again here, so a change to
// the tool's wording has to be made in both places.
const char kNotFoundTail[] =
    " \xe2\x80\x93 search content not found in file.\n\n"
    "The search must match EXACTLY, including:\n"
    "  \xe2\x80\xa2 All whitespace (spaces, tabs, newlines)\n"
    "  \xe2\x80\xa2 Indentation characters\n"
    "  \xe2\x80\xa2 Trailing spaces\n\n"
    "TROUBLESHOOTING:\n"
    "1. Use read to get the CURRENT file content\n"
    "2. Copy-paste the EXACT text you want to replace\n"
    "3. Check for tabs vs spaces - they are different!\n"
    "4. Try searching for a smaller unique substring\n"
    "5. For complex edits, consider using write instead";

// Escapes quotes, newlines and tabs, which lets the table's multi-line blocks travel inside JSON.
std::string QuotedJson(const std::string& s) {
  return base::json::Write(base::json::Value(s), base::json::WriteOptions{});
}

// The call's JSON arguments for blocks given as (search, replace) pairs.
std::string Args(const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& blocks) {
  std::string out = "{\"path\":" + QuotedJson(path) + ",\"replacements\":[";
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"search\":" + QuotedJson(blocks[i].first) +
           ",\"replace\":" + QuotedJson(blocks[i].second) + "}";
  }
  return out + "]}";
}

// GoogleTest builds a new fixture object for each TEST_F, so tests share neither folder nor tool.
class ReplaceInFileToolTest : public ::testing::Test {
 protected:
  base::Result<std::string> Edit(const std::string& args) {
    return tool_.Execute(base::Context::Background(), args);
  }
  // An unexpected success comes back as marked text, so the comparison fails and shows the result
  // instead of reading an error that is not there.
  std::string Error(const std::string& args) {
    auto r = Edit(args);
    return r ? "(no error) " + *r : r.error().message();
  }

  // Without leading colons, testing here is the helper namespace inside engine::tools;
  // GoogleTest's own names need the leading colons.
  testing::TempDir dir_;
  ReplaceInFileTool tool_;
};

TEST_F(ReplaceInFileToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.Name(), "edit");
  EXPECT_THAT(tool_.Description(),
              StartsWith("Replace content in a file by exact string match. search must match the "
                         "file EXACTLY"));
  // Parsing the schema shows that its raw string pieces join into valid JSON.
  auto schema = base::json::Parse(tool_.InputSchema());
  ASSERT_TRUE(schema) << tool_.InputSchema();
  const base::json::Value* props = schema->Find("properties");
  // This description crosses the piece with the special raw string delimiter, so it would come out
  // wrong if that piece were cut short.
  EXPECT_EQ(props->Find("replace")->Find("description")->AsString(),
            "The content to replace with (single block style)");
  const base::json::Value* items = props->Find("replacements")->Find("items");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Find("properties")->Find("search")->Find("description")->AsString(),
            "The exact content to find");
  EXPECT_EQ(items->Find("required")->AsArray().size(), 2u);
  ASSERT_EQ(schema->Find("required")->AsArray().size(), 1u);
}

// The matching rules: each case edits a fresh file and checks the text after
// it, the notes, or the failing block.
TEST_F(ReplaceInFileToolTest, MatchingRules) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::pair<std::string, std::string>> blocks;
    std::string after;               // expected file text on success
    std::vector<std::string> notes;  // expected notes on success
    // Counts from 1, as the messages do, which leaves 0 free to mean success.
    int failing_block = 0;           // expected failing block, 0 for success
  };
  const std::string fn = "func f() {\n    if x {\n        doSomething(a, b)\n    }\n}\n";
  const std::vector<Case> cases = {
      {"exact match",
       "hello world\n",
       {{"world", "there"}},
       "hello there\n",
       {"Block 1: replaced at byte offset 6"}},
      {"first occurrence only",
       "a b a b",
       {{"a", "X"}},
       "X b a b",
       {"Block 1: replaced at byte offset 0"}},
      {"empty search inserts at the start",
       "body\n",
       {{"", "head\n"}},
       "head\nbody\n",
       {"Block 1: replaced at byte offset 0"}},
      {"later block sees the earlier block's text",
       "one\n",
       {{"one", "two"}, {"two", "three"}},
       "three\n",
       {"Block 1: replaced at byte offset 0", "Block 2: replaced at byte offset 0"}},
      {"offsets count bytes",
       "\xe5\x85\x89 x",
       {{"x", "y"}},
       "\xe5\x85\x89 y",
       {"Block 1: replaced at byte offset 4"}},
      {"indentation differs, longest line in the middle",
       fn,
       {{"if x {\n    doSomething(a, b)\n}", "    if y {\n    }"}},
       "func f() {\n    if y {\n    }\n}\n",
       {"Block 1: applied with whitespace normalization"}},
      {"tabs against spaces",
       "\tx = 1\nrest\n",
       {{"    x = 1", "    x = 2"}},
       "    x = 2\nrest\n",
       {"Block 1: applied with whitespace normalization"}},
      {"windows line ends against line feeds",
       "line1\r\nline2\r\nline3\r\n",
       {{"line1\nline2", "X"}},
       "X\nline3\r\n",
       {"Block 1: applied with whitespace normalization"}},
      {"longest line first, window starts a line early",
       "start\n  alpha_longest_line\n  b\n  c\nend\n",
       {{"alpha_longest_line\nb\nc", "R"}},
       "",
       {},
       1},
      {"longest line first at the top of the file",
       "  alpha_longest_line\n  b\n  c\nend\n",
       {{"alpha_longest_line\nb\nc", "R"}},
       "R\nend\n",
       {"Block 1: applied with whitespace normalization"}},
      {"white space only search", "abc", {{" \t\n ", "x"}}, "", {}, 1},
      {"normalised text found but no whole line is the anchor",
       "foo bar baz\n",
       {{"bar  baz", "q"}},
       "",
       {},
       1},
      {"not found at all", "abc\n", {{"xyz", "q"}}, "", {}, 1},
      {"second block fails, nothing written",
       "one two\n",
       {{"one", "1"}, {"three", "3"}},
       "",
       {},
       2},
      {"case matters", "Hello\n", {{"hello", "x"}}, "", {}, 1},
  };
  for (const Case& c : cases) {
    // The rows share one file name, so each row starts by overwriting what the previous one left.
    std::string path = dir_.Write("edit.txt", c.before);
    auto r = Edit(Args(path, c.blocks));
    if (c.failing_block != 0) {
      // The streamed message is evaluated only when the assertion fails, so the result is not
      // dereferenced when it holds an error.
      ASSERT_FALSE(r) << c.name << ": " << *r;
      EXPECT_EQ(r.error().message(), "Block " + std::to_string(c.failing_block) + kNotFoundTail)
          << c.name;
      // For the row whose second block fails, this shows that the first block's edit never reached
      // the disk.
      EXPECT_EQ(testing::ReadAll(path), c.before) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(testing::ReadAll(path), c.after) << c.name;
    std::string notes;
    for (const std::string& note : c.notes) notes += note + "\n";
    // Only the beginning is compared, up to the opening of the diff; the WholeResult test checks a
    // full result.
    EXPECT_THAT(*r,
                StartsWith("File modified successfully: " + path + "\n\n" + notes + "\nChanges (" +
                           std::to_string(c.blocks.size()) + " replacements):\n```diff\n"))
        << c.name;
  }
}

// The line holding a single space before the closing fence is the empty piece after the file's
// final newline, equal on both sides.
TEST_F(ReplaceInFileToolTest, WholeResult) {
  std::string path = dir_.Write("greet.txt", "hello world\n");
  EXPECT_EQ(*Edit(R"({"path":")" + path + R"(","search":"world","replace":"there"})"),
            "File modified successfully: " + path +
                "\n\nBlock 1: replaced at byte offset 6\n\nChanges (1 replacements):\n"
                "```diff\n-hello world\n+hello there\n \n```\n");
}

// The first call supplies both forms, and "a" staying lower case proves that the top-level pair
// was ignored.
TEST_F(ReplaceInFileToolTest, ReplacementsWinOverTheSingleBlock) {
  std::string path = dir_.Write("both.txt", "a b\n");
  ASSERT_TRUE(
      Edit(R"({"path":")" + path +
           R"(","search":"a","replace":"A","replacements":[{"search":"b","replace":"B"}]})"));
  EXPECT_EQ(testing::ReadAll(path), "a B\n");
  // An empty list falls back to the single block.
  ASSERT_TRUE(Edit(R"({"path":")" + path + R"(","search":"a","replace":"A","replacements":[]})"));
  EXPECT_EQ(testing::ReadAll(path), "A B\n");
}

// The edit puts a new file in the old one's place, so the mode has to be carried over. 0750 has
// execute bits, which makes a lost mode visible, and the folder listing would reveal a leftover
// temporary file.
TEST_F(ReplaceInFileToolTest, KeepsPermissionBitsAndLeavesNoTemporaryFile) {
  std::string path = dir_.Write("folder/script.sh", "echo hi\n");
  ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
  ASSERT_TRUE(Edit(R"({"path":")" + path + R"(","search":"hi","replace":"there"})"));
  EXPECT_EQ(testing::PermissionsOf(path), 0750u);
  EXPECT_EQ(testing::ReadAll(path), "echo there\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path("folder"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"script.sh"});
}

// The working directory is moved into the temporary folder so that a relative path can resolve;
// the message must show the cleaned relative form.
TEST_F(ReplaceInFileToolTest, RelativePathIsCleanedNotMadeAbsolute) {
  dir_.Write("sub/f.txt", "x");
  testing::ScopedChdir here(dir_.path());
  EXPECT_THAT(*Edit(R"({"path":"./sub/../sub/f.txt","search":"x","replace":"y"})"),
              StartsWith("File modified successfully: sub/f.txt\n\n"));
}

// The cases follow the order of Execute from different entry points: reading, the path check,
// parsing, then writing. The last one uses an empty search, which matches at offset 0, so the call
// gets past the blocks and fails at the write.
TEST_F(ReplaceInFileToolTest, Errors) {
  std::string folder = dir_.Mkdir("folder");
  EXPECT_EQ(Error(R"({"path":")" + dir_.Path("nope.txt") + R"(","search":"a"})"),
            "file not found: " + dir_.Path("nope.txt"));
  EXPECT_EQ(Error(R"({"path":")" + folder + R"(","search":"a"})"),
            "failed to read file: read " + folder + ": is a directory");
  std::string fifo = dir_.Path("pipe");
  // Opening a pipe for reading normally blocks until a writer appears, so reading it like a plain
  // file would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Error(R"({"path":")" + fifo + R"(","search":"a"})"),
            "failed to read file: read " + fifo + ": not a regular file");
  EXPECT_EQ(Error(R"({"search":"a"})"), "path is required");
  // An object where the list belongs must be a parse error, not a list of one.
  EXPECT_THAT(Error(R"({"path":"x","replacements":{"search":"a"}})"),
              StartsWith("failed to parse input: "));
  EXPECT_THAT(Error(R"({"path":"x","replacements":[{"search":1}]})"),
              StartsWith("failed to parse input: "));
  // The file reads but no temporary file can be made beside it.
  EXPECT_THAT(Error(R"({"path":"/proc/self/comm","search":"","replace":""})"),
              StartsWith("failed to write file: create temporary file for /proc/self/comm: "));
}

TEST(NormalizeWhitespaceTest, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Leading white space shrinks to one space and trailing white space disappears. Some literals
  // are split before "b" because b is a hex digit and would otherwise be read as part of the
  // escape. The last row keeps an invalid byte as it is.
  const Case cases[] = {
      {"a  b\t\tc", "a b c"},
      {"  lead", " lead"},
      {"trail \n\t", "trail"},
      {"\n\n", ""},
      {"", ""},
      {"a\xc2\xa0\xe3\x80\x80"
       "b",
       "a b"},  // no-break and ideographic spaces
      {"a\xe2\x80\x8b"
       "b",
       "a\xe2\x80\x8b"
       "b"},  // zero-width space is not white space
      {"x\xff y", "x\xff y"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeWhitespace(c.in), c.want) << c.in;
}

TEST(ApplyLineAnchorFallbackTest, WindowRules) {
  // Anchor "long_anchor_line" is the second of four search lines: the window
  // starts two lines above it.
  const std::string search = "a\nlong_anchor_line\nb\nc";
  EXPECT_EQ(ApplyLineAnchorFallback("x\n  a\n  long_anchor_line\n  b\n  c\ny", search, "R"),
            std::nullopt);  // window x..b misses c
  EXPECT_EQ(ApplyLineAnchorFallback("  a\n  long_anchor_line\n  b\n  c\ny", search, "R"),
            "R\ny");  // window clamped to the first line
  // The first anchor line that fits wins; earlier ones that do not are passed.
  EXPECT_EQ(ApplyLineAnchorFallback("k\nmid\nz\nk\n mid \nk", "k\nmid\nk", "R"), "k\nmid\nz\nR");
  // Equal longest lines: the first is the anchor.
  EXPECT_EQ(ApplyLineAnchorFallback("p\nq", "p\nq", "R"), "R");
  // The longest search line trims to nothing, so there is no anchor and the content is never
  // scanned.
  EXPECT_EQ(ApplyLineAnchorFallback("abc", "  \n ", "R"), std::nullopt);
  // The window is cut at the last line.
  EXPECT_EQ(ApplyLineAnchorFallback("one\ntwo_longest", "two_longest\nzzz", "R"), std::nullopt);
}

TEST(ComputeDiffTest, PositionByPosition) {
  EXPECT_EQ(ComputeDiff("a\nb\nc", "a\nB\nc"), "```diff\n a\n-b\n+B\n c\n```");
  EXPECT_EQ(ComputeDiff("a\nb", "a\nb\nc\nd"), "```diff\n a\n b\n+c\n+d\n```");
  EXPECT_EQ(ComputeDiff("a\nb\nc", "a"), "```diff\n a\n-b\n-c\n```");
  // Empty text still counts as one empty line on each side, hence the single context line.
  EXPECT_EQ(ComputeDiff("", ""), "```diff\n \n```");
  // One line inserted near the top: every later line shows as changed.
  EXPECT_EQ(ComputeDiff("h\n1\n2\n3", "h\nnew\n1\n2\n3"),
            "```diff\n h\n-1\n+new\n-2\n+1\n-3\n+2\n+3\n```");
}

}  // namespace
}  // namespace engine::tools
