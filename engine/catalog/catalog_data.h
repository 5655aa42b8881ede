// The catalog's table as plain data: vendors, and their models grouped by limits.
#ifndef ENGINE_CATALOG_CATALOG_DATA_H_
#define ENGINE_CATALOG_CATALOG_DATA_H_

#include <cstdint>
#include <vector>

namespace engine::catalog::internal {

struct LimitGroup {
  int64_t context_window;
  int64_t max_output_tokens;
  std::vector<const char*> ids;
};

struct VendorRow {
  const char* id;
  const char* display_name;
  const char* protocol;
  const char* base_url;
  std::vector<LimitGroup> groups;
};

// The 14 vendors in table order.
const std::vector<VendorRow>& VendorRows();

}  // namespace engine::catalog::internal

#endif  // ENGINE_CATALOG_CATALOG_DATA_H_
