/*
 * Writes tool results, with decoded reply text and members assembled in code both ending in
 * MarshalToolJSON so that they share one format.
 */
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

std::string MarshalToolJSON(const base::json::Value& value) {
  return base::json::Write(value, base::json::kToolResult);
}

base::Result<std::string> PrettyUnescaped(std::string_view data) {
  // Decoding first means a malformed reply becomes an error and is never passed on as result text.
  ASSIGN_OR_RETURN(base::json::Value value, DecodeJSON(data), "unexpected response");
  return MarshalToolJSON(value);
}

std::string StatusObject(std::initializer_list<base::json::Object::Member> members) {
  base::json::Object object;
  for (const auto& [key, value] : members) object.Set(key, value);
  return MarshalToolJSON(base::json::Value(std::move(object)));
}

}  // namespace desktop::tools
