// Catalogue entries written out by hand: name, description and schema text
// kept as static data, copied into fresh Tool values on every group call.
#ifndef PKG_TOOLDESC_LITERAL_ENTRY_H_
#define PKG_TOOLDESC_LITERAL_ENTRY_H_

#include <span>
#include <string_view>
#include <vector>

#include "pkg/tooldesc/tool.h"

namespace tooldesc::internal {

struct LiteralEntry {
  std::string_view name;
  std::string_view description;
  std::string_view schema;
};

// New Tool values for the entries, in order; the caller owns the copies.
inline std::vector<Tool> ToTools(std::span<const LiteralEntry> entries) {
  std::vector<Tool> tools;
  tools.reserve(entries.size());
  for (const LiteralEntry& e : entries) {
    tools.push_back(Tool{std::string(e.name), std::string(e.description), std::string(e.schema)});
  }
  return tools;
}

}  // namespace tooldesc::internal

#endif  // PKG_TOOLDESC_LITERAL_ENTRY_H_
