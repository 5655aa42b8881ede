// The readers of a build without poppler and libgsf (the Windows build): PDF
// and legacy Office files answer that their format is not available, so an
// import names the file and the reason instead of skipping it or guessing.
#include <fmt/format.h>

#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

base::Error NotInThisBuild(std::string_view format) {
  return base::Error(fmt::format("{} documents are not available in this build", format));
}

}  // namespace

base::Result<std::string> ParsePDF(const std::string&, Budget&) {
  return base::Fail(NotInThisBuild("PDF"));
}

base::Result<std::string> ParsePDFBytes(std::string_view, std::string_view, Budget&) {
  return base::Fail(NotInThisBuild("PDF"));
}

base::Result<std::string> ExtractWordDoc(std::string_view, Budget&) {
  return base::Fail(NotInThisBuild("legacy Word (.doc)"));
}

base::Result<std::string> ExtractXLS(std::string_view, Budget&) {
  return base::Fail(NotInThisBuild("legacy Excel (.xls)"));
}

base::Result<std::string> ExtractPPT(std::string_view, std::string_view, Budget&) {
  return base::Fail(NotInThisBuild("legacy PowerPoint (.ppt)"));
}

}  // namespace engine::docparse::internal
