#include "base/process/command_line.h"

namespace base::process {

std::string QuoteWindowsArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args,
                               bool verbatim_last) {
  std::string line = QuoteWindowsArg(program);
  for (size_t i = 0; i < args.size(); ++i) {
    line.push_back(' ');
    if (verbatim_last && i + 1 == args.size()) {
      line += "\"" + args[i] + "\"";
    } else {
      line += QuoteWindowsArg(args[i]);
    }
  }
  return line;
}

}  // namespace base::process
