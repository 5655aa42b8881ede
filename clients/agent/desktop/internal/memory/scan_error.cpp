#include "clients/agent/desktop/internal/memory/scan_error.h"

#include <fmt/core.h>

namespace desktop::memory::internal {

base::Error ScanError(std::span<const char* const> column_names, int column, std::string_view why) {
  return base::Error(fmt::format("sql: Scan error on column index {}, name {:?}: {}", column,
                                 std::string_view(column_names[column]), why));
}

}  // namespace desktop::memory::internal
