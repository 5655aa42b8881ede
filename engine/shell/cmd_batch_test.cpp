#include "engine/shell/cmd_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"

namespace engine::shell {
namespace {

TEST(CmdBatchTest, OnlyALineFeedBeforeTheLastLineMakesSeveralLines) {
  struct Case {
    const char* command;
    bool several;
    const char* one_line;  // WithoutTrailingLineEnds
  } cases[] = {
      {"dir", false, "dir"},
      {"dir\r\n", false, "dir"},
      {"echo a \n\n\r\n", false, "echo a "},
      {"", false, ""},
      {"\r\n", false, ""},
      {"cd src\ndir", true, "cd src\ndir"},
      {"\necho a", true, "\necho a"},
      {"echo a\r\n \n", true, "echo a\r\n "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSeveralLines(c.command), c.several) << c.command;
    EXPECT_EQ(WithoutTrailingLineEnds(c.command), c.one_line) << c.command;
  }
}

std::optional<std::string> Unchanged(std::string_view line) { return std::string(line); }

// Runs the lines as a subroutine and ends cmd with what they leave.
const std::string kPrelude =
    "@echo off\r\ncall :zk-cmd-lines\r\nexit %errorlevel%\r\n:zk-cmd-lines\r\n";

// Lines are written as the user wrote them: no comment, label, blank or
// caret is the file's business.
TEST(CmdBatchTest, BytesArePreludeThenEveryLineWithCrLf) {
  struct Case {
    const char* name;
    const char* command;
    const char* want;  // after the prelude
  } cases[] = {
      {"lf", "cd build\ndir", "cd build\r\ndir\r\n"},
      {"crlf and trailing line ends", "cd build\r\ndir\r\n\r\n", "cd build\r\ndir\r\n"},
      {"labels, comments, blanks and carets kept",
       "if exist keep.flag goto skip\n\nrem x\n:skip\necho a^\nb\n  set X=a ",
       "if exist keep.flag goto skip\r\n\r\nrem x\r\n:skip\r\necho a^\r\nb\r\n  set X=a \r\n"},
      {"a CR inside a line stays", "echo a\rb\necho c", "echo a\rb\r\necho c\r\n"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> bytes = CmdBatchBytes(c.command, Unchanged, "UTF-8");
    ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, kPrelude + c.want) << c.name;
  }
}

TEST(CmdBatchTest, EachLineGoesThroughTheEncoder) {
  auto upper = [](std::string_view line) -> std::optional<std::string> {
    std::string out(line);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  base::Result<std::string> bytes = CmdBatchBytes("echo a\r\necho b", upper, "x");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(*bytes, kPrelude + "ECHO A\r\nECHO B\r\n");
}

// The message names the line of the command, blank lines counted, so the
// model can find it.
TEST(CmdBatchTest, ALineTheCodePageCannotHoldIsNamed) {
  auto ascii_only = [](std::string_view line) -> std::optional<std::string> {
    for (char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return std::string(line);
  };
  struct Case {
    const char* command;
    const char* line;
  } cases[] = {
      {"\xE4\xB8\xAD\necho b", "line 1 "},
      {"echo a\r\n\r\necho \xF0\x9F\x98\x80\necho \xE4\xB8\xAD", "line 3 "},
  };
  for (const Case& c : cases) {
    base::Result<std::string> bytes = CmdBatchBytes(c.command, ascii_only, "code page 437");
    ASSERT_FALSE(bytes.has_value()) << c.command;
    EXPECT_EQ(bytes.error().kind(), base::ErrorKind::kInvalidArgument);
    EXPECT_EQ(bytes.error().message(),
              std::string(c.line) + "holds characters that code page 437 cannot hold");
  }
}

TEST(CmdBatchTest, RunLineQuotesThePathOrRefusesWhatCmdWouldChange) {
  struct Case {
    const char* path;
    const char* want;  // empty: refused
  } cases[] = {
      {"C:\\Users\\Li Ming\\AppData\\Local\\Temp\\zk-cmd-0123456789abcdef.cmd",
       "\"C:\\Users\\Li Ming\\AppData\\Local\\Temp\\zk-cmd-0123456789abcdef.cmd\""},
      // Chinese, and characters that are special to cmd only outside quotes.
      {"C:\\Users\\\xE6\x9D\x8E (R&D) ^x\\Temp\\zk-cmd-1.cmd",
       "\"C:\\Users\\\xE6\x9D\x8E (R&D) ^x\\Temp\\zk-cmd-1.cmd\""},
      // One "%" expands nothing; "!" only where delayed expansion is on.
      {"C:\\Users\\50%\\Temp\\zk-cmd-1.cmd", "\"C:\\Users\\50%\\Temp\\zk-cmd-1.cmd\""},
      {"C:\\Users\\hi!\\Temp\\zk-cmd-1.cmd", "\"C:\\Users\\hi!\\Temp\\zk-cmd-1.cmd\""},
      {"C:\\Users\\a%USERNAME%b\\Temp\\zk-cmd-1.cmd", ""},
      {"C:\\Users\\50%\\x%\\zk-cmd-1.cmd", ""},
  };
  for (const Case& c : cases) {
    base::Result<std::string> line = CmdRunLine(c.path);
    if (*c.want == '\0') {
      ASSERT_FALSE(line.has_value()) << c.path;
      EXPECT_NE(line.error().message().find(c.path), std::string::npos) << line.error().message();
    } else {
      ASSERT_TRUE(line.has_value()) << line.error().message();
      EXPECT_EQ(*line, c.want);
    }
  }
}

TEST(CmdBatchTest, FileHoldsTheBytesUnderAFreshNameUntilItsOwnerGoes) {
  base::testing::ScopedTempDir dir("zk cmd \xE4\xB8\xB4\xE6\x97\xB6");  // 临时
  std::filesystem::path first_path;
  {
    base::Result<CmdBatchFile> first = CmdBatchFile::Create("@echo off\r\n", dir.path());
    ASSERT_TRUE(first.has_value()) << first.error().message();
    base::Result<CmdBatchFile> second = CmdBatchFile::Create("x", dir.path());
    ASSERT_TRUE(second.has_value()) << second.error().message();
    first_path = first->path();
    EXPECT_EQ(first_path.parent_path(), dir.path());
    EXPECT_NE(first_path, second->path());
    EXPECT_TRUE(std::regex_match(base::fs::Utf8FromPath(first_path.filename()),
                                 std::regex("zk-cmd-[0-9a-f]{16}\\.cmd")))
        << first_path;
    EXPECT_EQ(dir.Read(base::fs::Utf8FromPath(first_path.filename())), "@echo off\r\n");
    // A move hands the file on; it goes with its last owner.
    CmdBatchFile moved = std::move(*first);
    first = base::Fail("moved away");
    EXPECT_TRUE(std::filesystem::exists(first_path));
  }
  EXPECT_FALSE(std::filesystem::exists(first_path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CmdBatchTest, MissingFolderFailsWithItsPath) {
  base::testing::ScopedTempDir dir;
  base::Result<CmdBatchFile> file = CmdBatchFile::Create("x", dir.path() / "gone");
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().message().find("gone"), std::string::npos) << file.error().message();
}

TEST(CmdBatchTest, PreparedArgumentsRunTheFileWithoutAutoRun) {
  base::testing::ScopedTempDir dir;
  base::Result<CmdBatch> batch = PrepareCmdBatch("cd build\ndir\n", {"/S", "/C"}, dir.path());
  ASSERT_TRUE(batch.has_value()) << batch.error().message();
  const std::string path = base::fs::Utf8FromPath(batch->file.path());
  EXPECT_EQ(batch->args, (std::vector<std::string>{"/D", "/S", "/C", "\"" + path + "\""}));
  EXPECT_EQ(dir.Read(base::fs::Utf8FromPath(batch->file.path().filename())),
            kPrelude + "cd build\r\ndir\r\n");
}

TEST(CmdBatchTest, PreparedErrorTellsTheModelWhatToDo) {
  base::testing::ScopedTempDir dir;
  base::Result<CmdBatch> batch = PrepareCmdBatch("echo a\necho \xFF", {"/S", "/C"}, dir.path());
  ASSERT_FALSE(batch.has_value());
  EXPECT_NE(batch.error().message().find("line 2 holds characters that " + ConsoleCodePageName()),
            std::string::npos)
      << batch.error().message();
  EXPECT_NE(batch.error().message().find("as a command of its own"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace engine::shell
