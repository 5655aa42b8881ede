/*
 * Derives argument rules from the catalogue's JSON schema texts and serves them by tool name. The
 * first FindRules call runs BuildRulesTable, which passes each AllTools entry through
 * RulesFromSchema; later calls only search the finished table. Since that table is const and
 * static, a returned pointer stays valid between calls.
 */
#include "pkg/tooldesc/allowlists.h"

#include <algorithm>

#include "base/json/reader.h"
#include "pkg/tooldesc/catalogue.h"

namespace tooldesc::internal {

ToolRules RulesFromSchema(std::string_view schema) {
  ToolRules rules;
  base::Result<base::json::Value> parsed = base::json::Parse(schema);
  if (!parsed || !parsed->is_object()) return rules;
  if (const base::json::Value* props = parsed->Find("properties"); props && props->is_object()) {
    for (const auto& [name, prop] : props->AsObject()) {
      rules.allowed.push_back(name);
      const base::json::Value* minimum = prop.Find("minimum");
      // A property with "minimum": 0 lands here; one with no minimum, or with 1, does not.
      if (minimum != nullptr && minimum->GetDouble() == 0.0) rules.zero_allowed.push_back(name);
    }
    std::sort(rules.allowed.begin(), rules.allowed.end());
  }
  if (const base::json::Value* required = parsed->Find("required");
      required && required->is_array()) {
    // Unlike allowed, this list is not sorted, and entries that are not strings are skipped.
    for (const base::json::Value& name : required->AsArray()) {
      if (std::optional<std::string_view> s = name.GetString()) rules.required.emplace_back(*s);
    }
  }
  return rules;
}

RulesTable BuildRulesTable() {
  RulesTable table;
  for (const Tool& tool : AllTools())
    table.insert_or_assign(tool.name, RulesFromSchema(tool.input_schema));
  return table;
}

const ToolRules* FindRules(std::string_view tool_name) {
  // A function-local static is initialised exactly once; concurrent first
  // callers wait for it, later callers read the finished table.
  static const RulesTable kTable = BuildRulesTable();
  auto it = kTable.find(tool_name);
  return it == kTable.end() ? nullptr : &it->second;
}

}  // namespace tooldesc::internal
