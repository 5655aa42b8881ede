// Catalogue entries written out by hand: name, description and schema text
// kept as static data, copied into fresh Tool values on every group call. A
// PropsEntry names its schema's property lines and required names instead,
// so a property several tools share is written once; its schema text is laid
// out as the hand-written schemas are.
#ifndef PKG_TOOLDESC_LITERAL_ENTRY_H_
#define PKG_TOOLDESC_LITERAL_ENTRY_H_

#include <span>
#include <string>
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

struct PropsEntry {
  std::string_view name;
  std::string_view description;
  // Each `"name": {...}` as the schema shows it, in order.
  std::vector<std::string_view> properties;
  std::vector<std::string_view> required;
};

// The object schema of the property lines, one line each, tab-indented.
inline std::string ObjectSchema(std::span<const std::string_view> properties,
                                std::span<const std::string_view> required) {
  std::string schema = "{\n\t\"type\": \"object\",\n\t\"properties\": {\n";
  for (size_t i = 0; i < properties.size(); ++i) {
    schema += "\t\t";
    schema += properties[i];
    schema += i + 1 < properties.size() ? ",\n" : "\n";
  }
  schema += "\t},\n\t\"required\": [";
  for (size_t i = 0; i < required.size(); ++i) {
    if (i > 0) schema += ", ";
    schema += '"';
    schema += required[i];
    schema += '"';
  }
  schema += "]\n}";
  return schema;
}

inline std::vector<Tool> ToTools(std::span<const PropsEntry> entries) {
  std::vector<Tool> tools;
  tools.reserve(entries.size());
  for (const PropsEntry& e : entries) {
    tools.push_back(Tool{std::string(e.name), std::string(e.description),
                         ObjectSchema(e.properties, e.required)});
  }
  return tools;
}

}  // namespace tooldesc::internal

#endif  // PKG_TOOLDESC_LITERAL_ENTRY_H_
