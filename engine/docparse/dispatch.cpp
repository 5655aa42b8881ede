#include <fmt/format.h>

#include "base/text/ascii.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/file_name.h"
#include "engine/docparse/readers.h"

namespace engine::docparse {

base::Error internal::Stopped() {
  return base::Error("reading stopped", base::ErrorKind::kCanceled);
}

namespace {

base::Result<std::string> ExtractWhole(std::string_view path, std::string_view data,
                                       internal::Budget& budget) {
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

}  // namespace

base::Result<std::string> ExtractText(std::string_view path, std::string_view data,
                                      const Limits& limits, const TextSink& sink) {
  internal::Budget budget(limits);
  // A PDF hands out its pages as they are read; the other readers build
  // their text whole.
  if (data.starts_with("%PDF")) return internal::ParsePDFBytes(data, path, budget, sink);
  ASSIGN_OR_RETURN(std::string text, ExtractWhole(path, data, budget));
  if (sink && !sink(text)) return base::Fail(internal::Stopped());
  return text;
}

base::Result<std::string> ParseDocument(const std::string& path, const Limits& limits,
                                        const TextSink& sink) {
  ASSIGN_OR_RETURN(std::string data, internal::ReadWholeFile(path));
  return ExtractText(path, data, limits, sink);
}

}  // namespace engine::docparse
