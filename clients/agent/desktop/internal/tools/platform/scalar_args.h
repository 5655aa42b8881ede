// Scalar readers of platform tool arguments that sit beside those of
// tool_args.h (whose StringArg reads a text argument).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_

#include <cstdint>
#include <string_view>

#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

// The argument as a signed integer (ArgsNumber): 0 when it is missing or no
// number, a fraction truncated toward zero.
int64_t IntArg(const Args& args, std::string_view key);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SCALAR_ARGS_H_
