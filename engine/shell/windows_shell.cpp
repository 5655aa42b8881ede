#include "engine/shell/windows_shell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/text/ascii.h"

namespace engine::shell {
namespace {

std::string LowerWithBackslashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// What the end of a line means to cmd, read outside quotes with "^"
// escaping the character after it.
struct LineEnd {
  bool caret = false;       // an escaping "^" is the last character
  bool open_quote = false;  // a quote is still open
  char last = 0;            // the last unquoted, unescaped, non-blank character
  int depth = 0;            // blocks open at the end (never below none)
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `depth`: the blocks open before the line.
LineEnd ScanLine(std::string_view line, int depth) {
  LineEnd end{.depth = depth};
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (end.open_quote) {
      if (c == '"') end.open_quote = false;
      continue;
    }
    if (c == '^') {
      if (i + 1 == line.size()) {
        end.caret = true;
        break;
      }
      ++i;
      end.last = 0;
    } else if (c == '"') {
      end.open_quote = true;
      end.last = 0;
    } else if (!IsBlank(c)) {
      end.last = c;
      if (c == '(') ++end.depth;
      if (c == ')' && end.depth > 0) --end.depth;
    }
  }
  return end;
}

// Blank lines, comments and labels: nothing to run, and on one line a
// comment would take the commands after it along.
bool RunsNothing(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (IsBlank(line[i]) || line[i] == '@')) ++i;
  std::string_view rest = line.substr(i);
  if (rest.empty() || rest[0] == ':') return true;
  return base::text::HasPrefixFoldAscii(rest, "rem") && (rest.size() == 3 || IsBlank(rest[3]));
}

// Whether the statement is an "if" or a "for".
bool TakesTheRestOfTheLine(std::string_view statement) {
  size_t i = 0;
  while (i < statement.size() && (IsBlank(statement[i]) || statement[i] == '@')) ++i;
  std::string_view rest = statement.substr(i);
  for (std::string_view keyword : {"if", "for"}) {
    if (base::text::HasPrefixFoldAscii(rest, keyword) && rest.size() > keyword.size() &&
        (IsBlank(rest[keyword.size()]) || rest[keyword.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> SplitLines(std::string_view command) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t feed = command.find('\n', start);
    std::string_view line =
        command.substr(start, feed == std::string_view::npos ? feed : feed - start);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) return lines;
    start = feed + 1;
  }
}

}  // namespace

std::string JoinCmdLines(std::string_view command) {
  if (command.find('\n') == std::string_view::npos) return std::string(command);
  const std::vector<std::string_view> lines = SplitLines(command);
  // Statements: a line, or the lines a block or a pipe holds together.
  // Blocks are counted by every unquoted, unescaped parenthesis, where cmd
  // counts only those where a command may start: an argument's lone "(" can
  // keep the next line in its statement (outside a bracketed "if" or "for").
  std::vector<std::string> statements;
  LineEnd previous;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A caret at the end takes the next line in; the caret stays and
    // escapes that line's first character, as in a batch file.
    std::string line(lines[i]);
    LineEnd end = ScanLine(line, previous.depth);
    while (end.caret && i + 1 < lines.size()) {
      line += lines[++i];
      end = ScanLine(line, previous.depth);
    }
    if (RunsNothing(line)) continue;
    if (statements.empty()) {
      statements.push_back(std::move(line));
    } else {
      if (previous.open_quote) statements.back() += '"';
      size_t start = line.find_first_not_of(" \t");
      bool closes = start != std::string::npos && line[start] == ')';
      bool opens = previous.last == '(' || previous.last == '&' || previous.last == '|';
      if (opens || closes) {
        statements.back() += line;
      } else if (previous.depth > 0) {
        statements.back() += '&' + line;
      } else {
        statements.push_back(std::move(line));
      }
    }
    previous = end;
  }
  std::string out;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) out += '&';
    // "if" and "for" take the rest of their line as their command (an
    // "else" block too): in parentheses, the next statement stays out of it.
    if (i + 1 < statements.size() && TakesTheRestOfTheLine(statements[i])) {
      out += '(' + statements[i] + ')';
    } else {
      out += statements[i];
    }
  }
  return out;
}

bool IsWslStub(std::string_view path) {
  std::string lower = LowerWithBackslashes(path);
  size_t slash = lower.rfind('\\');
  std::string dir = slash == std::string::npos ? std::string() : lower.substr(0, slash);
  for (std::string_view marker : {"\\windows\\system32", "\\windows\\sysnative", "\\windowsapps"}) {
    if (dir.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> FindWindowsBash(const WindowsShellLookup& lookup) {
  std::vector<std::string> candidates = {
      "C:\\Program Files\\Git\\bin\\bash.exe",
      "C:\\Program Files\\Git\\usr\\bin\\bash.exe",
      "C:\\Program Files (x86)\\Git\\bin\\bash.exe",
  };
  if (auto local = lookup.getenv("LOCALAPPDATA"); local && !local->empty()) {
    std::string base = *local;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    candidates.push_back(base + "\\Programs\\Git\\bin\\bash.exe");
  }
  for (const std::string& c : candidates) {
    if (lookup.is_file(c)) return c;
  }
  if (auto found = lookup.look_path("bash"); found && !IsWslStub(*found)) return found;
  return std::nullopt;
}

Shell ResolveWindowsShell(const WindowsShellLookup& lookup) {
  if (auto bash = FindWindowsBash(lookup)) return Shell{*bash, {"-c"}, true};
  // "/S": cmd drops the quotes around the command line and runs the text
  // between them as written; without it, its guesswork about those quotes can
  // eat quotes of the command itself.
  return Shell{"cmd", {"/S", "/C"}, false};
}

}  // namespace engine::shell
