#include "pkg/tooldesc/props_json.h"

#include <utility>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tooldesc {
namespace {

// Compact, keys sorted, HTML characters escaped: the standard encoder's output
// for a map, which the platform's server writes for the same schemas.
constexpr base::json::WriteOptions kSchemaProfile{.sort_keys = true, .escape_html = true};

}  // namespace

std::string PropsJSON(const std::vector<Prop>& props,
                      const std::optional<std::vector<std::string>>& required) {
  base::json::Object properties;
  for (const Prop& p : props) {
    base::json::Object property{{"type", p.type}, {"description", p.desc}};
    if (p.type == "array")
      property.Set("items", base::json::Value::MakeObject({{"type", "string"}}));
    properties.Set(p.name, base::json::Value(std::move(property)));
  }
  base::json::Object schema{{"type", "object"},
                            {"properties", base::json::Value(std::move(properties))}};
  if (required.has_value()) {
    base::json::Array names;
    for (const std::string& name : *required) names.emplace_back(name);
    schema.Set("required", base::json::Value(std::move(names)));
  }
  return base::json::Write(base::json::Value(std::move(schema)), kSchemaProfile);
}

Prop FieldsProp(std::string desc) { return Prop{"fields", "array", std::move(desc)}; }

}  // namespace tooldesc
