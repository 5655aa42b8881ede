// Scalar readers of platform tool arguments that sit beside those of
// tool_args.h (whose StringArg reads a text argument).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

// The argument as a signed integer (ArgsNumber): 0 when it is missing or no
// number, a fraction truncated toward zero.
int64_t IntArg(const Args& args, std::string_view key);

// The argument as an id: NumberToUint, 0 when it is missing, no number or
// negative (a fraction truncated toward zero).
uint64_t UintArg(const Args& args, std::string_view key);

// The argument's text when it is a JSON text that is not empty (never
// trimmed); nullptr otherwise.
const std::string* NonEmptyTextArg(const Args& args, std::string_view key);

// True only for the JSON literal true: false, the text "true" and the number
// 1 all leave a flag unset.
bool TrueFlagArg(const Args& args, std::string_view key);

// The "goalId" argument as an id above 0; otherwise (missing, a text, a
// negative number, 0 or 0.5) fails with "goalId is required".
base::Result<uint64_t> RequireGoalID(const Args& args);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_
