/*
 * Carries out one edit call from JSON input to result text. Execute parses the input, reads the
 * file, passes a working copy through ApplyBlock once per block, and writes it back only after the
 * last block has applied. ApplyBlock tries a plain find first and turns to ApplyLineAnchorFallback
 * only when that fails. The fallback and ComputeDiff both work on line views from SplitLines, so
 * the strings they were split from must outlive those views. The text as first read is kept
 * untouched for the closing comparison.
 */
#include "engine/tools/file/replace_in_file_tool.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/tools/file/file_io.h"
#include "engine/tools/file/file_path.h"

namespace engine::tools {
namespace {

using base::ErrorKind;

constexpr char kEditDescription[] =
    "Replace content in a file by exact string match. search must match the file EXACTLY, "
    "including whitespace and indentation \xe2\x80\x94 read the file first and copy-paste the "
    "text to replace. Supports a single block or an array of replacements for multiple edits in "
    "one call. Use it for targeted modifications; use write for new files or full rewrites.";

// Only path is required, because an absent search or replace reads as an empty string. One piece
// uses the js delimiter since its text contains a closing parenthesis followed by a quote, which
// would end a raw string with the plain delimiter.
constexpr char kEditSchema[] =
    R"({"type":"object","properties":{)"
    R"("path":{"type":"string","description":"The path of the file to modify"},)"
    R"("search":{"type":"string","description":"The exact content to search for (single block )"
    R"(style). Use this for one targeted modification."},)"
    R"("replace":{"type":"string","description":"The content to replace with (single block )"
    R"js(style)"},)js"
    R"("replacements":{"type":"array","description":"Array of replacement blocks for multiple )"
    R"(modifications in one call. Preferred when editing the same file multiple times.",)"
    R"("items":{"type":"object","properties":{)"
    R"("search":{"type":"string","description":"The exact content to find"},)"
    R"("replace":{"type":"string","description":"The content to replace with"}},)"
    R"("required":["search","replace"]}}},)"
    R"("required":["path"]})";

// This is an fmt format string whose one placeholder takes the block number, so a literal brace
// added to the text would have to be doubled.
constexpr char kNotFoundFormat[] =
    "Block {} \xe2\x80\x93 search content not found in file.\n\n"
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

// The result has at least one element, and a final newline yields a last empty line: "a\n" gives
// "a" and "". JoinLines over the full range therefore restores the input byte for byte. A carriage
// return stays on the end of its line.
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  while (true) {
    size_t feed = s.find('\n', begin);
    if (feed == std::string_view::npos) {
      lines.push_back(s.substr(begin));
      return lines;
    }
    lines.push_back(s.substr(begin, feed - begin));
    begin = feed + 1;
  }
}

// Joins the half-open range [from, to) with newlines between lines and none at either edge, so
// callers add the edge newlines themselves. An empty range gives an empty string.
std::string JoinLines(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// Applies one block to `text`; the note says how, nullopt when it matched
// neither exactly nor by the fallback.
std::optional<std::string> ApplyBlock(std::string& text, const ReplacementBlock& block,
                                      size_t number) {
  // An empty search is found at offset 0, so such a block inserts its replacement at the start of
  // the file.
  size_t at = text.find(block.search);
  if (at != std::string::npos) {
    text.replace(at, block.search.size(), block.replace);
    return fmt::format("Block {}: replaced at byte offset {}", number, at);
  }
  // Gives up before any line work when the normalised search is nowhere in the file. A search of
  // white space alone normalises to "" and passes this test; the fallback then refuses it for its
  // blank anchor.
  if (NormalizeWhitespace(text).find(NormalizeWhitespace(block.search)) == std::string::npos) {
    return std::nullopt;
  }
  std::optional<std::string> changed = ApplyLineAnchorFallback(text, block.search, block.replace);
  if (!changed) return std::nullopt;
  text = std::move(*changed);
  return fmt::format("Block {}: applied with whitespace normalization", number);
}

}  // namespace

// A space is held back until a visible rune follows, which is why leading white space survives as
// one space while trailing white space vanishes. A search with leading white space therefore needs
// white space before the match too.
std::string NormalizeWhitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    if (base::text::IsSpace(r.rune)) {
      pending_space = true;
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      // Copies the source bytes instead of encoding the rune again, so malformed UTF-8 passes
      // through unchanged.
      out.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  return out;
}

std::optional<std::string> ApplyLineAnchorFallback(std::string_view content,
                                                   std::string_view search,
                                                   std::string_view replace) {
  const std::vector<std::string_view> search_lines = SplitLines(search);
  std::string_view longest;
  for (std::string_view line : search_lines) {
    // Length is counted in bytes before trimming, indentation included, and the strict comparison
    // keeps the first of equally long lines.
    if (line.size() > longest.size()) longest = line;
  }
  const std::string_view anchor = base::text::TrimSpace(longest);
  if (anchor.empty()) return std::nullopt;
  const std::string wanted = NormalizeWhitespace(search);

  const std::vector<std::string_view> lines = SplitLines(content);
  const size_t span = search_lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (base::text::TrimSpace(lines[i]) != anchor) continue;
    size_t start = i >= span / 2 ? i - span / 2 : 0;
    size_t end = std::min(start + span, lines.size());
    // A matching anchor line alone is not enough: the window must also contain the rest of the
    // search text. If it doesn't, the scan moves on to the next line equal to the anchor.
    if (NormalizeWhitespace(JoinLines(lines, start, end)).find(wanted) == std::string::npos) {
      continue;
    }
    std::string out = JoinLines(lines, 0, start);
    if (start > 0) out += '\n';
    out += replace;
    if (end < lines.size()) out += '\n' + JoinLines(lines, end, lines.size());
    return out;
  }
  return std::nullopt;
}

std::string ComputeDiff(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> old_lines = SplitLines(before);
  const std::vector<std::string_view> new_lines = SplitLines(after);
  std::string out = "```diff\n";
  // Lines are paired by index with no realignment, so the cost stays linear, and an inserted line
  // makes later pairs differ unless neighbouring lines happen to be equal.
  const size_t common = std::min(old_lines.size(), new_lines.size());
  for (size_t i = 0; i < common; ++i) {
    if (old_lines[i] == new_lines[i]) {
      out += fmt::format(" {}\n", old_lines[i]);
    } else {
      out += fmt::format("-{}\n+{}\n", old_lines[i], new_lines[i]);
    }
  }
  for (size_t i = common; i < old_lines.size(); ++i) out += fmt::format("-{}\n", old_lines[i]);
  for (size_t i = common; i < new_lines.size(); ++i) out += fmt::format("+{}\n", new_lines[i]);
  out += "```";
  return out;
}

ReplaceInFileTool::ReplaceInFileTool() : BaseTool(kEditToolName, kEditDescription, kEditSchema) {}

base::Result<std::string> ReplaceInFileTool::Execute(const base::Context&, std::string_view input) {
  ReplaceInFileInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", ErrorKind::kInvalidArgument);
  std::vector<ReplacementBlock> blocks = std::move(in.replacements);
  // The top-level search and replace count only when the list is missing or empty; otherwise they
  // are ignored.
  if (blocks.empty()) blocks.push_back(ReplacementBlock{in.search, in.replace});
  const std::string path = CleanPath(in.path);

  auto original = ReadWholeFile(path);
  if (!original) {
    // A missing file gets a short message of its own, while other read failures keep their cause
    // behind a prefix.
    if (original.error().kind() == ErrorKind::kNotFound) {
      return base::Fail(fmt::format("file not found: {}", path), ErrorKind::kNotFound);
    }
    return base::Fail(base::Error::Wrap("failed to read file", original.error()));
  }

  // A copy, because the original is still needed for the comparison after the edits.
  std::string text = *original;
  std::string notes;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::optional<std::string> note = ApplyBlock(text, blocks[i], i + 1);
    // Returning here, before the write, is what makes the call all or nothing: edits by earlier
    // blocks exist only in text. Block numbers start at 1.
    if (!note) return base::Fail(fmt::format(kNotFoundFormat, i + 1), ErrorKind::kNotFound);
    notes += *note;
    notes += '\n';
  }

  RETURN_IF_ERROR(WriteFileAtomic(path, text), "failed to write file");
  return fmt::format("File modified successfully: {}\n\n{}\nChanges ({} replacements):\n{}\n", path,
                     notes, blocks.size(), ComputeDiff(*original, text));
}

std::shared_ptr<ReplaceInFileTool> NewReplaceInFileTool() {
  return std::make_shared<ReplaceInFileTool>();
}

}  // namespace engine::tools
