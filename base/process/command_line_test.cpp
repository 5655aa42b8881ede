#include "base/process/command_line.h"

#include <gtest/gtest.h>

namespace base::process {
namespace {

TEST(QuoteWindowsArgTest, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  struct Case {
    std::string arg;
    std::string want;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      // Backslashes stay single unless a quote follows them.
      {"C:\\Program Files\\Git", "\"C:\\Program Files\\Git\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"C:\\no_space\\", "C:\\no_space\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArg(c.arg), c.want) << c.arg;
}

TEST(WindowsCommandLineTest, JoinsQuotedArgumentsAndCanLeaveTheLastAsItStands) {
  EXPECT_EQ(WindowsCommandLine("C:\\Program Files\\a.exe", {"-x", "b c"}),
            "\"C:\\Program Files\\a.exe\" -x \"b c\"");
  EXPECT_EQ(WindowsCommandLine("cmd", {"/S", "/C", "echo \"a b\" & dir"}, true),
            "cmd /S /C \"echo \"a b\" & dir\"");
  EXPECT_EQ(WindowsCommandLine("p", {}, true), "p");
}

}  // namespace
}  // namespace base::process
