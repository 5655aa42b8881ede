#include "engine/skills/frontmatter.h"

#include <optional>

#include "base/text/trim.h"

namespace engine::skills {
namespace {

using base::text::TrimSpace;

std::vector<std::string_view> SplitLines(std::string_view text, std::string& normalized) {
  normalized.clear();
  normalized.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized.push_back(text[i]);
  }
  std::vector<std::string_view> lines;
  std::string_view rest = normalized;
  while (true) {
    size_t lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

// Leading blanks; a tab ends the count.
int Indent(std::string_view line) {
  int n = 0;
  while (n < static_cast<int>(line.size()) && line[n] == ' ') ++n;
  return n;
}

struct Block {
  enum Kind { kFolded, kLiteral } kind;
  std::string key;
  int indent;
  std::vector<std::string> lines;
};

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 &&
      ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

void EndBlock(Block& block, std::map<std::string, std::string>& out) {
  std::string value;
  if (block.kind == Block::kFolded) {
    value = FoldLines(block.lines);
  } else {
    for (size_t i = 0; i < block.lines.size(); ++i) {
      if (i > 0) value += '\n';
      value += block.lines[i];
    }
  }
  while (!value.empty() && value.back() == '\n') value.pop_back();
  out[block.key] = std::move(value);
}

}  // namespace

std::string FoldLines(const std::vector<std::string>& lines) {
  std::string out;
  bool wrote = false;
  bool previous_empty = false;
  for (const std::string& line : lines) {
    if (line.empty()) {
      previous_empty = true;
      continue;
    }
    if (wrote) out += previous_empty ? '\n' : ' ';
    out += line;
    wrote = true;
    previous_empty = false;
  }
  return out;
}

base::Result<std::map<std::string, std::string>> ParseFrontmatter(std::string_view text) {
  std::string normalized;
  std::vector<std::string_view> lines = SplitLines(text, normalized);
  if (lines.empty() || TrimSpace(lines[0]) != "---") {
    return base::Fail("missing frontmatter (file must start with ---)", base::ErrorKind::kParse);
  }
  std::map<std::string, std::string> out;
  std::optional<std::string> last_key;
  std::optional<Block> block;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view t = TrimSpace(line);
    const int indent = Indent(line);
    if (t == "---" || t == "...") {
      if (block) EndBlock(*block, out);
      return out;
    }
    if (block) {
      if (t.empty()) {
        block->lines.emplace_back();
        continue;
      }
      if (indent > block->indent) {
        block->lines.emplace_back(t);
        continue;
      }
      EndBlock(*block, out);
      block.reset();
    }
    if (t.empty() || t.front() == '#') continue;
    if (indent > 0 && last_key && t.find(": ") == std::string_view::npos && t.back() != ':') {
      std::string joined = out[*last_key] + " " + std::string(t);
      out[*last_key] = std::string(TrimSpace(joined));
      continue;
    }
    size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key(TrimSpace(t.substr(0, colon)));
    std::string_view value = TrimSpace(t.substr(colon + 1));
    if (key.empty()) continue;
    if (value == ">" || value == ">-" || value == "|" || value == "|-") {
      block = Block{value.front() == '>' ? Block::kFolded : Block::kLiteral, key, indent, {}};
      last_key = key;
      continue;
    }
    last_key = key;
    out[key] = Unquote(value);
  }
  return base::Fail("unterminated frontmatter (missing closing ---)", base::ErrorKind::kParse);
}

}  // namespace engine::skills
