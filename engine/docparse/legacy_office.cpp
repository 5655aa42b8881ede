// Legacy Office files (OLE compound files), routed to their reader by the
// file's extension. The same on every platform; only the compound file
// itself has a form per platform.
#include <fmt/format.h>

#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "engine/docparse/file_name.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {

base::Result<std::string> ParseLegacyOffice(std::string_view path, std::string_view data,
                                            Budget& budget) {
  std::string_view ext = Extension(path);
  std::string lower = base::text::ToLowerAscii(ext);
  if (lower == ".doc" || lower == ".dot") return ExtractWordDoc(data, budget);
  if (lower == ".xls" || lower == ".xlt") return ExtractXLS(data, budget);
  if (lower == ".ppt" || lower == ".pps" || lower == ".pot") return ExtractPPT(ext, data, budget);
  return base::Fail(NoText(fmt::format(
      "OLE compound file with unsupported extension {} (expected .doc/.xls/.ppt \u2026)",
      base::text::QuoteForMessage(BaseOrExt(path)))));
}

}  // namespace engine::docparse::internal
