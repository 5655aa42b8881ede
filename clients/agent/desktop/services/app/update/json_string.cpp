#include "clients/agent/desktop/services/app/update/json_string.h"

namespace desktop::update::internal {

std::string StringAt(const base::json::Value& object, std::string_view key) {
  const base::json::Value* member = object.Find(key);
  if (member == nullptr) return "";
  return std::string(member->GetString().value_or(""));
}

}  // namespace desktop::update::internal
