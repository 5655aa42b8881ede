// Generated input schemas: a property list turned into compact schema text.
#ifndef PKG_TOOLDESC_PROPS_JSON_H_
#define PKG_TOOLDESC_PROPS_JSON_H_

#include <optional>
#include <string>
#include <vector>

#include "pkg/tooldesc/tool.h"

namespace tooldesc {

// The object schema of `props`: every property becomes {"type", "description"}
// ("items": {"type": "string"} added for arrays; a later Prop of the same name
// replaces an earlier one), and "required" is written only when `required` is
// given. The text is compact with every object's keys in byte order and <, >
// and & escaped as \u003c, \u003e and \u0026, so equal inputs give equal bytes.
std::string PropsJSON(const std::vector<Prop>& props,
                      const std::optional<std::vector<std::string>>& required);

// The `fields` property of a list or read tool: an array of strings.
Prop FieldsProp(std::string desc);

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_PROPS_JSON_H_
