// The validation tables, built once from the whole catalogue: per tool, the
// allowed argument names (sorted byte-wise), the required names (in the
// schema's order) and the names for which 0 counts as a value.
#ifndef PKG_TOOLDESC_ALLOWLISTS_H_
#define PKG_TOOLDESC_ALLOWLISTS_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/tooldesc/tool.h"

namespace tooldesc::internal {

struct ToolRules {
  std::vector<std::string> allowed;
  std::vector<std::string> required;
  std::vector<std::string> zero_allowed;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using RulesTable = std::unordered_map<std::string, ToolRules, StringHash, std::equal_to<>>;

// The rules of one schema text. A schema that does not parse yields empty
// rules: every argument then counts as unknown and nothing as required.
ToolRules RulesFromSchema(std::string_view schema);

// The rules of every catalogue entry, in catalogue order (a repeated name
// would let the later entry win).
RulesTable BuildRulesTable();

// The rules of `tool_name`, or nullptr when the catalogue has no such tool.
// The first call builds the tables under a once-only guard.
const ToolRules* FindRules(std::string_view tool_name);

}  // namespace tooldesc::internal

#endif  // PKG_TOOLDESC_ALLOWLISTS_H_
