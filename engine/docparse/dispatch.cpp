#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/text/quote.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/readers.h"

namespace engine::docparse {
namespace {

// The text from the last "." to the end, unless a "/" or "\" follows the dot.
// Both separators count on every platform.
std::string_view Extension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

std::string_view BaseOrExt(std::string_view path) {
  std::string_view ext = Extension(path);
  if (!ext.empty()) return ext;
  size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

namespace internal {

base::Result<std::string> ParseLegacyOffice(std::string_view path, std::string_view data,
                                            Budget& budget) {
  std::string_view ext = Extension(path);
  std::string lower = Lower(ext);
  if (lower == ".doc" || lower == ".dot") return ExtractWordDoc(data, budget);
  if (lower == ".xls" || lower == ".xlt") return ExtractXLS(data, budget);
  if (lower == ".ppt" || lower == ".pps" || lower == ".pot") {
    // The slides' text atoms when the records can be walked; a scrape of
    // printable runs otherwise.
    std::string text = PowerPointAtomText(data, budget);
    if (text.empty()) text = BestEffortText(data);
    if (text.empty()) {
      return base::Fail(
          NoText(fmt::format("legacy PowerPoint ({}) yielded no readable text", ext)));
    }
    if (text.size() > budget.max_text()) return base::Fail(budget.TextTooLarge());
    return text;
  }
  return base::Fail(NoText(fmt::format(
      "OLE compound file with unsupported extension {} (expected .doc/.xls/.ppt \u2026)",
      base::text::QuoteForMessage(BaseOrExt(path)))));
}

}  // namespace internal

base::Result<std::string> ExtractText(std::string_view path, std::string_view data,
                                      const Limits& limits) {
  internal::Budget budget(limits);
  if (data.starts_with("%PDF")) return internal::ParsePDF(std::string(path), budget);
  if (data.starts_with("{\\rtf")) return internal::ParseRTF(data, budget);
  if (data.starts_with("PK\x03\x04")) return internal::ParseZipContainer(path, data, budget);
  if (data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return internal::ParseLegacyOffice(path, data, budget);
  }
  std::string ext = Lower(Extension(path));
  if (ext == ".htm" || ext == ".html" || ext == ".xhtml") return internal::HtmlText(data);
  if (LooksLikePlainText(data)) return std::string(data);
  return base::Fail(internal::NoText(fmt::format("unsupported binary file ({})", BaseOrExt(path))));
}

base::Result<std::string> ParseDocument(const std::string& path, const Limits& limits) {
  ASSIGN_OR_RETURN(std::string data, internal::ReadWholeFile(path));
  return ExtractText(path, data, limits);
}

}  // namespace engine::docparse
