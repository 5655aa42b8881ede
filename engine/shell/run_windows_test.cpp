// The runner on Windows through the command interpreter (Wine has no Git
// Bash, so Resolve chooses cmd there).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/process/process.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"
#include "base/text/utf8.h"
#include "engine/shell/output.h"
#include "engine/shell/run.h"

namespace engine::shell {
namespace {

using namespace std::chrono_literals;

class RunWindowsTest : public ::testing::Test {
 protected:
  Runner runner_{RunnerOptions{.wait_delay = 500ms}};
  base::testing::ScopedTempDir dir_{"zk shell"};
};

TEST_F(RunWindowsTest, ResolvesTheCommandInterpreterWithoutGitBash) {
  if (Resolve().is_bash) GTEST_SKIP() << "Git Bash is installed here";
  EXPECT_EQ(Resolve().Name(), "cmd");
}

TEST_F(RunWindowsTest, QuotedLineExitCodeAndStreams) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  const std::string command = "echo \"two  words\"& echo oops 1>&2& exit /b 3";
  Result r = runner_.Run(base::Context::Background(), command, "", 30s);
  EXPECT_EQ(r.command, command);
  EXPECT_EQ(r.stdout_text, "\"two  words\"\r\n");
  EXPECT_EQ(r.stderr_text, "oops \r\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST_F(RunWindowsTest, RunsInTheGivenFolder) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  Result r = runner_.Run(base::Context::Background(), "cd", dir_.path().string(), 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(base::fs::PathFromUtf8(r.stdout_text.substr(0, r.stdout_text.find('\r'))), dir_.path());
}

TEST_F(RunWindowsTest, TimeOutReportsTheNotice) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  // A counting loop of step 0 never ends (cmd has no sleep of its own).
  auto [ctx, cancel] = base::Context::Background().WithTimeout(500ms);
  Result r = runner_.Run(ctx, "for /L %i in (1,0,2) do @rem", "", 2s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text.rfind("Command timed out after 2 seconds", 0), 0u) << r.stderr_text;
}

// Console programs on a Chinese Windows write GBK; the result holds the
// characters. Wine under a Chinese locale has that code page (936); under
// others the checks of text in the code page are only those that hold in any.
constexpr std::string_view kChinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
constexpr std::string_view kGbk = "\xD6\xD0\xCE\xC4";
// Names whose GBK bytes are also valid UTF-8 (of "¼ȡ.txt", "¼ȡ֪ͨ.docx").
constexpr std::string_view kAdmitted = "\xE5\xBD\x95\xE5\x8F\x96.txt";  // 录取.txt
constexpr std::string_view kNotice =
    "\xE5\xBD\x95\xE5\x8F\x96\xE9\x80\x9A\xE7\x9F\xA5.docx";  // 录取通知.docx

bool ChineseCodePage() { return GetOEMCP() == 936; }

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST_F(RunWindowsTest, CommandInterpreterTextReadsAsCharacters) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  const std::string chinese(kChinese);
  const std::filesystem::path folder =
      dir_.path() / base::fs::PathFromUtf8("\xE8\xB5\x84\xE6\x96\x99");  // 资料
  std::filesystem::create_directories(folder / base::fs::PathFromUtf8(chinese));
  WriteFile(folder / base::fs::PathFromUtf8(chinese + ".txt"), "x");
  struct Case {
    std::string command;
    std::string want;
  } cases[] = {
      {"echo " + chinese, chinese + "\r\n"},
      {"dir /b /o:n", chinese + "\r\n" + chinese + ".txt\r\n"},
      {"cd", base::fs::Utf8FromPath(folder) + "\r\n"},
  };
  for (const Case& c : cases) {
    Result r =
        runner_.Run(base::Context::Background(), c.command, base::fs::Utf8FromPath(folder), 30s);
    EXPECT_EQ(r.exit_code, 0) << c.command << ": " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.want) << c.command;
  }
}

// A program writing a file's bytes as they are (as "type" does on Windows;
// Wine's "type" reads them in the console's code page first): its UTF-8
// lines stay, its GBK lines are read in the console's code page.
std::string CatCommand(std::string_view file) {
  return "\"" + base::testing::BuildPath(ZK_PROCESS_PROBE) + "\" cat " + std::string(file);
}

TEST_F(RunWindowsTest, EachLineIsUtf8OrTheConsolesCodePage) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  WriteFile(dir_.path() / "mixed.txt",
            std::string(kChinese) + "\r\n" + std::string(kGbk) + "\r\nascii\r\n");
  Result r =
      runner_.Run(base::Context::Background(), CatCommand("mixed.txt"), dir_.path().string(), 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(base::text::IsValidUtf8(r.stdout_text)) << r.stdout_text;
  EXPECT_EQ(r.stdout_text.substr(0, kChinese.size() + 2), std::string(kChinese) + "\r\n");
  EXPECT_TRUE(r.stdout_text.ends_with("\r\nascii\r\n")) << r.stdout_text;
  if (ChineseCodePage()) {
    EXPECT_EQ(r.stdout_text,
              std::string(kChinese) + "\r\n" + std::string(kChinese) + "\r\nascii\r\n");
  }
}

// cmd's own commands write UTF-8, so names whose bytes in the code page
// would also be valid UTF-8 arrive as they are named, in any code page.
TEST_F(RunWindowsTest, CommandInterpreterNamesArriveAsNamed) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  for (std::string_view name : {kAdmitted, kNotice}) {
    WriteFile(dir_.path() / base::fs::PathFromUtf8(name), "x");
  }
  const std::string names = std::string(kAdmitted) + "\r\n" + std::string(kNotice) + "\r\n";
  const std::string folder = base::fs::Utf8FromPath(dir_.path());
  struct Case {
    std::string command;
    std::string want;
    int exit_code;
  } cases[] = {
      {"dir /b /o:n", names, 0},
      {"for %f in (*.txt *.docx) do @echo %f", names, 0},
      {"echo " + std::string(kAdmitted) + "& exit /b 4", std::string(kAdmitted) + "\r\n", 4},
  };
  for (const Case& c : cases) {
    Result r = runner_.Run(base::Context::Background(), c.command, folder, 30s);
    EXPECT_EQ(r.stdout_text, c.want) << c.command;
    EXPECT_EQ(r.stderr_text, "") << c.command;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command;
  }
}

// A command of several lines runs as a batch file in a console left in its
// code page, whose own commands write in it: names valid as UTF-8 too still
// arrive as named. Only a Chinese code page can hold the names at all.
TEST_F(RunWindowsTest, BatchFileNamesArriveAsNamed) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  if (!ChineseCodePage()) GTEST_SKIP() << "the console's code page cannot hold these names";
  for (std::string_view name : {kAdmitted, kNotice}) {
    WriteFile(dir_.path() / base::fs::PathFromUtf8(name), "x");
  }
  const std::string names = std::string(kAdmitted) + "\r\n" + std::string(kNotice) + "\r\n";
  const std::string folder = base::fs::Utf8FromPath(dir_.path());
  Result r = runner_.Run(base::Context::Background(), "cd .\ndir /b /o:n\nexit /b 3", folder, 30s);
  EXPECT_EQ(r.stdout_text, names);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(r.exit_code, 3);
}

// A program that writes in the code page itself (the probe prints its
// arguments as the C runtime gets them, in the ANSI code page) is read in it
// once a line of it shows the code page, names valid as UTF-8 too included.
TEST_F(RunWindowsTest, ProgramTextInTheCodePageReadsAsCharacters) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  const std::string probe = "\"" + base::testing::BuildPath(ZK_PROCESS_PROBE) + "\"";
  const std::string command = probe + " args " + std::string(kChinese) + "& " + probe + " args " +
                              std::string(kAdmitted) + " " + std::string(kNotice);
  Result r = runner_.Run(base::Context::Background(), command, "", 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(base::text::IsValidUtf8(r.stdout_text)) << r.stdout_text;
  if (ChineseCodePage()) {
    EXPECT_EQ(r.stdout_text, "[" + std::string(kChinese) + "]\n[" + std::string(kAdmitted) +
                                 "]\n[" + std::string(kNotice) + "]\n");
  }
}

// Output over the limit is cut between characters of the converted text.
TEST_F(RunWindowsTest, LongCodePageOutputIsCutBetweenCharacters) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  std::string text;
  for (int i = 0; text.size() < 3 * kOutputLimit; ++i)
    text += std::to_string(i) + " " + std::string(kGbk) + "\r\n";
  text += "last " + std::string(kGbk) + "\r\n";
  WriteFile(dir_.path() / "long.txt", text);
  Result r =
      runner_.Run(base::Context::Background(), CatCommand("long.txt"), dir_.path().string(), 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_LE(r.stdout_text.size(), kOutputLimit);
  EXPECT_NE(r.stdout_text.find(kTruncationNotice), std::string::npos);
  EXPECT_TRUE(base::text::IsValidUtf8(r.stdout_text));
  if (ChineseCodePage()) {
    EXPECT_TRUE(r.stdout_text.ends_with("last " + std::string(kChinese) + "\r\n"));
  }
}

// Every line of a command of several lines runs, comments and blocks
// included, as in a batch file.
TEST_F(RunWindowsTest, EveryLineOfTheCommandRuns) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  const std::string command =
      "echo one\r\n"
      "rem a comment here must not take the next lines along\n"
      "\n"
      "if 1==1 (\n"
      "  echo block\n"
      ") else (\n"
      "  echo wrong\n"
      ")\n"
      "echo a^\n"
      "b\n"
      "exit /b 5\n";
  Result r = runner_.Run(base::Context::Background(), command, "", 30s);
  EXPECT_EQ(r.command, command);
  EXPECT_EQ(r.stdout_text, "one\r\nblock\r\nab\r\n");
  EXPECT_EQ(r.exit_code, 5) << r.stderr_text;
}

// Several lines run as the same lines in a .bat do.

// Text in the OEM code page, the one a hidden console starts in ("" when it
// cannot hold the text).
std::string InOemCodePage(std::string_view utf8) {
  const std::wstring wide = base::fs::PathFromUtf8(utf8).wstring();
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, &lost);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, &lost);
  return lost ? std::string() : out;
}

// Each folder ("name/") and file ("name=bytes") under `root`, sorted, with
// "/" between names.
std::vector<std::string> Tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = base::fs::Utf8FromPath(entry.path().lexically_relative(root));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (entry.is_directory()) {
      out.push_back(rel + "/");
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out.push_back(rel + "=" + bytes.str());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Makes the folders ("name/") and files ("name=bytes") of `setup`.
void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& setup) {
  std::filesystem::create_directories(root);
  for (const std::string& item : setup) {
    if (item.ends_with('/')) {
      std::filesystem::create_directories(root / base::fs::PathFromUtf8(item));
      continue;
    }
    const size_t eq = item.find('=');
    const std::filesystem::path file = root / base::fs::PathFromUtf8(item.substr(0, eq));
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, item.substr(eq + 1));
  }
}

// The lines as a .bat of their own, run as Explorer runs one: cmd /C with
// the file's quoted path, in a hidden console of its own, as the runner's.
base::process::Completion RunAsBat(const std::filesystem::path& bat, std::string_view lines,
                                   const std::filesystem::path& folder) {
  WriteFile(bat, "@echo off\r\n" + InOemCodePage(lines));
  base::process::Options o;
  o.program = "cmd";
  o.args = {"/S", "/C", "\"" + base::fs::Utf8FromPath(bat) + "\""};
  o.verbatim_last_arg = true;
  o.console_text = true;
  o.hide_window = true;
  o.dir = base::fs::Utf8FromPath(folder);
  o.wait_delay = 500ms;
  base::Result<base::process::Completion> done = base::process::Run(base::Context::Background(), o);
  EXPECT_TRUE(done.has_value()) << done.error().message();
  return done ? std::move(*done) : base::process::Completion{};
}

TEST_F(RunWindowsTest, SeveralLinesDoWhatTheSameLinesInABatDo) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string command;  // lines as the model sends them
    std::vector<std::string> want_tree;
    std::string want_stdout;
    int want_exit = 0;
    bool chinese = false;  // needs code page 936
  } cases[] = {
      {"if with lines after it",
       {"build/old/stale.txt=x"},
       "cd build && if exist old rd /s /q old\nmkdir old\necho built > old\\log.txt",
       {"build/", "build/old/", "build/old/log.txt=built \r\n"},
       ""},
      {"label jumped to",
       {"keep.flag=", "a.txt=a"},
       "if exist keep.flag goto skip\r\ndel /q *.txt\r\n:skip\r\necho done\r\n",
       {"a.txt=a", "keep.flag="},
       "done\r\n"},
      {"label walked past",
       {"a.txt=a"},
       "if exist keep.flag goto skip\ndel /q *.txt\n:skip\necho done",
       {},
       "done\r\n"},
      {"parenthesis at a line's end",
       {"build/x.obj=x"},
       "echo Building (\ndel /q build\\*.obj",
       {"build/"},
       "Building (\r\n"},
      {"variable set on the line before", {}, "set X=new\necho %X%", {}, "new\r\n"},
      {"exit /b ends the batch with its code",
       {},
       "echo one\nexit /b 3\necho never",
       {},
       "one\r\n",
       3},
      {"exit ends it too", {}, "echo one\nexit 4\necho never", {}, "one\r\n", 4},
      {"last program's exit code", {}, "echo one\ncmd /c exit 2", {}, "one\r\n", 2},
      {"error level kept past an echo", {}, "cmd /c exit 2\necho after", {}, "after\r\n", 2},
      {"Chinese names and text",
       {},
       "mkdir \xE8\xB5\x84\xE6\x96\x99\n"  // 资料
       "echo \xE4\xB8\xAD\xE6\x96\x87> "
       "\xE8\xB5\x84\xE6\x96\x99\\\xE8\xAF\xB4\xE6\x98\x8E.txt\n"  // 中文, 说明
       "dir /b \xE8\xB5\x84\xE6\x96\x99\n"
       "type \xE8\xB5\x84\xE6\x96\x99\\\xE8\xAF\xB4\xE6\x98\x8E.txt",
       {"\xE8\xB5\x84\xE6\x96\x99/",
        "\xE8\xB5\x84\xE6\x96\x99/\xE8\xAF\xB4\xE6\x98\x8E.txt=" + std::string(kGbk) + "\r\n"},
       "\xE8\xAF\xB4\xE6\x98\x8E.txt\r\n" + std::string(kChinese) + "\r\n",
       0,
       true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.chinese && !ChineseCodePage()) continue;
    const std::filesystem::path root =
        dir_.path() / base::fs::PathFromUtf8(std::to_string(index++));
    MakeTree(root / "run", c.setup);
    MakeTree(root / "bat", c.setup);

    Result r = runner_.Run(base::Context::Background(), c.command,
                           base::fs::Utf8FromPath(root / "run"), 30s);
    base::process::Completion bat = RunAsBat(root / "lines.bat", c.command, root / "bat");

    EXPECT_EQ(r.stdout_text, bat.stdout_buffer.Text());
    EXPECT_EQ(r.stderr_text, bat.stderr_buffer.Text());
    EXPECT_EQ(r.exit_code, bat.exit_code);
    EXPECT_EQ(Tree(root / "run"), Tree(root / "bat"));
    // Both as meant, so that no fault common to both passes.
    EXPECT_EQ(r.stdout_text, c.want_stdout);
    EXPECT_EQ(r.exit_code, c.want_exit) << r.stderr_text;
    EXPECT_EQ(Tree(root / "run"), c.want_tree);
  }
}

// The batch file is written in the user's temporary folder, whatever its
// name (blanks, Chinese, and characters special to cmd outside quotes), and
// goes when the run is over, also when it timed out.
TEST_F(RunWindowsTest, BatchFileGoesAfterTheRun) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  for (std::string name : {"\xE4\xB8\xB4\xE6\x97\xB6 R&D (x) ^!", "50% off"}) {  // 临时
    SCOPED_TRACE(name);
    const std::filesystem::path temp = dir_.path() / base::fs::PathFromUtf8(name);
    std::filesystem::create_directories(temp);
    base::testing::ScopedEnv env(base::testing::kTempFolderVariable,
                                 base::fs::Utf8FromPath(temp).c_str());

    // The batch's own folder, where the quoted path on cmd's line led it.
    Result r = runner_.Run(base::Context::Background(), "echo \"%~dp0\"\r\necho b\r\n", "", 30s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(r.stdout_text.ends_with("b\r\n")) << r.stdout_text;
    // Wine's cmd drops the "%" from what it expands; the path found the file.
    if (name.find('%') == std::string::npos) {
      EXPECT_TRUE(r.stdout_text.ends_with(" R&D (x) ^!\\\"\r\nb\r\n")) << r.stdout_text;
      if (ChineseCodePage()) {
        EXPECT_EQ(r.stdout_text, "\"" + base::fs::Utf8FromPath(temp) + "\\\"\r\nb\r\n");
      }
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    // A counting loop of step 0 never ends.
    r = runner_.Run(base::Context::Background(), "echo start\nfor /L %%i in (1,0,2) do @rem", "",
                    2s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
  }
}

// A line the console's code page cannot hold would run changed: nothing runs
// and the model reads which line it is.
TEST_F(RunWindowsTest, ALineTheCodePageCannotHoldRunsNothing) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  Result r = runner_.Run(base::Context::Background(), "mkdir made\necho \xF0\x9F\x98\x80",
                         base::fs::Utf8FromPath(dir_.path()), 30s);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_NE(r.stderr_text.find("line 2 holds characters that code page " +
                               std::to_string(GetOEMCP()) + " cannot hold"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "made"));
  // The same text on one line reaches cmd as it is.
  r = runner_.Run(base::Context::Background(), "echo \xF0\x9F\x98\x80> made.txt",
                  base::fs::Utf8FromPath(dir_.path()), 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "made.txt"));
}

}  // namespace
}  // namespace engine::shell
