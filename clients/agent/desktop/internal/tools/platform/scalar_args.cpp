/*
 * Reads single arguments leniently: a missing or wrongly typed value becomes 0, nullptr or false,
 * and only RequireGoalID turns such a value into an error.
 */
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"

#include "clients/agent/desktop/internal/tools/platform/tool_args.h"

namespace desktop::tools {

int64_t IntArg(const Args& args, std::string_view key) { return ArgsNumber(args, key); }

uint64_t UintArg(const Args& args, std::string_view key) {
  return NumberToUint(args.Find(key)).value_or(0);
}

const std::string* NonEmptyTextArg(const Args& args, std::string_view key) {
  const base::json::Value* value = args.Find(key);
  if (value == nullptr || !value->is_string() || value->AsString().empty()) return nullptr;
  // Points into args, so it must not be used after args is changed or destroyed.
  return &value->AsString();
}

bool TrueFlagArg(const Args& args, std::string_view key) {
  const base::json::Value* value = args.Find(key);
  return value != nullptr && value->is_bool() && value->AsBool();
}

base::Result<uint64_t> RequireGoalID(const Args& args) {
  uint64_t goal_id = UintArg(args, "goalId");
  // UintArg gives 0 for each unusable value, so this one test covers them all.
  if (goal_id == 0) return base::Fail("goalId is required");
  return goal_id;
}

}  // namespace desktop::tools
