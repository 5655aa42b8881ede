// Windows command lines. A Windows program receives one string, which its C
// runtime splits back into arguments; these build that string so each
// argument arrives as it was given (blanks, quotes and backslashes included).
// Pure text, so it is compiled and tested on every system.
#ifndef BASE_PROCESS_COMMAND_LINE_H_
#define BASE_PROCESS_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace base::process {

// One argument as the C runtime reads it back: left bare when it is not empty
// and holds no blank, tab, newline or quote; otherwise in quotes, with each
// quote escaped and the backslashes before a quote (or the closing quote)
// doubled.
std::string QuoteWindowsArg(std::string_view arg);

// The program and its arguments, each quoted, joined by blanks. With
// `verbatim_last`, the last argument goes inside one pair of quotes as it
// stands, for a program that reads the rest of its line itself ("cmd /S /C",
// which drops those outer quotes and runs the text between them unchanged).
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args,
                               bool verbatim_last = false);

}  // namespace base::process

#endif  // BASE_PROCESS_COMMAND_LINE_H_
