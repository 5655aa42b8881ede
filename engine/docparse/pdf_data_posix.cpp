// The system's poppler-data package holds the tables, where the system's
// poppler looks for them.
#include "engine/docparse/docparse.h"
#include "engine/docparse/pdf_data.h"

namespace engine::docparse {

void SetDataFolder(const std::filesystem::path& /*folder*/) {}

namespace internal {

std::string PdfDataDir() { return ""; }

}  // namespace internal
}  // namespace engine::docparse
