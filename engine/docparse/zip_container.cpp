// Routing of ZIP containers to their readers, the EPUB reader and the listing
// of archives that are no document.
#include <fmt/format.h>

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/readers.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {
namespace {

// The cap only has to cover the 20 bytes of "application/epub+zip" that the routing compares, so
// an oversized "mimetype" member is not read in full.
constexpr size_t kMimetypeBytes = 256;
constexpr size_t kListedMembers = 200;
constexpr size_t kListedNameBytes = 200;

// The tests run on a lowercased copy, so "OEBPS/Chapter1.HTM" counts. The "meta-inf/" prefix goes
// first because package files there may also end in ".xhtml".
bool IsEpubChapter(std::string_view name) {
  std::string lower = base::text::ToLowerAscii(name);
  if (lower.starts_with("meta-inf/")) return false;
  return lower.ends_with(".xhtml") || lower.ends_with(".html") || lower.ends_with(".htm");
}

}  // namespace

// The order of the checks settles archives that match more than one: with both "word/document.xml"
// and "xl/workbook.xml" present, the Word reader wins.
base::Result<std::string> ParseZipContainer(std::string_view path, std::string_view data,
                                            Budget& budget, WorkbookSource workbook_source) {
  ASSIGN_OR_RETURN(auto archive, ZipArchive::Open(data), "zip open");

  std::string mimetype;
  if (auto index = archive.Find("mimetype")) {
    auto text = archive.Read(*index, budget, kMimetypeBytes);
    if (text) {
      mimetype = std::move(*text);
    } else if (text.error().Is(base::ErrorKind::kTooLarge)) {
      return base::Fail(std::move(text).error());
    }
  }
  if (mimetype.starts_with("application/epub+zip")) return ParseEPUB(archive, budget);
  if (archive.Find("word/document.xml")) return ParseDOCX(data, budget);
  const auto& members = archive.members();
  // Worksheets alone are enough, so a workbook that lacks "xl/workbook.xml" still reaches its
  // reader.
  bool workbook = archive.Find("xl/workbook.xml").has_value() ||
                  std::any_of(members.begin(), members.end(), [](const ZipArchive::Member& m) {
                    return m.name.starts_with("xl/worksheets/");
                  });
  if (workbook) {
    if (workbook_source == WorkbookSource::kData) return ParseXLSXBytes(data, budget);
    // Here `data` has served only for routing; the reader opens `path` itself.
    return ParseXLSX(std::string(path), budget);
  }
  if (archive.Find("ppt/presentation.xml")) return ParsePPTX(data, budget);
  if (archive.Find("content.xml")) return ParseODF(archive, budget);
  return ArchiveListing(archive);
}

base::Result<std::string> ParseEPUB(ZipArchive& archive, Budget& budget) {
  std::vector<size_t> chapters;
  const auto& members = archive.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (IsEpubChapter(members[i].name)) chapters.push_back(i);
  }
  // Byte order of the stored names; the package's own reading order is not used.
  std::stable_sort(chapters.begin(), chapters.end(),
                   [&](size_t a, size_t b) { return members[a].name < members[b].name; });
  std::string text;
  for (size_t i : chapters) {
    auto html = archive.Read(i, budget);
    if (!html) {
      if (html.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(html).error());
      // A damaged chapter is dropped and the rest of the book is kept; only a spent budget ends
      // the loop.
      continue;
    }
    std::string chapter = HtmlText(*html);
    if (chapter.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += chapter;
    // Checked after each append, separators included; text of exactly max_text() bytes passes.
    if (text.size() > budget.max_text()) return base::Fail(budget.TextTooLarge());
  }
  if (text.empty()) return base::Fail(NoText("epub has no text"));
  return text;
}

std::string ArchiveListing(const ZipArchive& archive) {
  const auto& members = archive.members();
  std::string out = fmt::format("[archive listing: {} entries]\n", members.size());
  size_t listed = std::min(members.size(), kListedMembers);
  for (size_t i = 0; i < listed; ++i) {
    std::string_view name = members[i].name;
    std::string shown(base::text::TruncateToBytes(name, kListedNameBytes));
    // A shorter `shown` means the name was cut. The ellipsis adds 3 bytes on top of
    // kListedNameBytes.
    if (shown.size() < name.size()) shown += "\u2026";
    out += fmt::format("{} ({} bytes)\n", shown, members[i].size);
  }
  if (members.size() > listed) {
    out += fmt::format("\u2026 and {} more entries\n", members.size() - listed);
  }
  return std::string(base::text::TrimSpace(out));
}

}  // namespace engine::docparse::internal
