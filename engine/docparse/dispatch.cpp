#include <fmt/format.h>

#include "base/text/ascii.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/file_name.h"
#include "engine/docparse/readers.h"

namespace engine::docparse {

base::Result<std::string> ExtractText(std::string_view path, std::string_view data,
                                      const Limits& limits) {
  internal::Budget budget(limits);
  if (data.starts_with("%PDF")) return internal::ParsePDF(std::string(path), budget);
  if (data.starts_with("{\\rtf")) return internal::ParseRTF(data, budget);
  if (data.starts_with("PK\x03\x04")) return internal::ParseZipContainer(path, data, budget);
  if (data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return internal::ParseLegacyOffice(path, data, budget);
  }
  std::string ext = base::text::ToLowerAscii(internal::Extension(path));
  if (ext == ".htm" || ext == ".html" || ext == ".xhtml") return internal::HtmlText(data);
  if (LooksLikePlainText(data)) return std::string(data);
  return base::Fail(
      internal::NoText(fmt::format("unsupported binary file ({})", internal::BaseOrExt(path))));
}

base::Result<std::string> ParseDocument(const std::string& path, const Limits& limits) {
  ASSIGN_OR_RETURN(std::string data, internal::ReadWholeFile(path));
  return ExtractText(path, data, limits);
}

}  // namespace engine::docparse
