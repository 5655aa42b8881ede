// Argument and profile readers shared by the account tools and the
// administrator user tools.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_ARGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

inline constexpr char kSexMessage[] = "sex must be a number: 1 (male) or 2 (female)";

// A profile text field the model may set: nothing when the key is absent,
// its text when it is a JSON text (the empty text too), else the error
// "<key> must be a string" (null included).
base::Result<std::optional<std::string>> ProfileTextArg(const Args& args, std::string_view key);

// "sex": nothing when absent; when present it must be a whole number written
// as plain decimal digits (no sign, fraction or exponent) that fits 64 bits,
// else kSexMessage. No range is checked.
base::Result<std::optional<uint64_t>> AccountSexArg(const Args& args);

// A stored profile's whole non-negative number written as plain decimal
// digits; 0 for anything else.
uint64_t ProfileUint(const base::json::Value* value);

// Role slugs in order of appearance, each once, empty texts skipped: from a
// list, each object item's text "slug" and each text item; from a single
// text, that text; nothing from anything else.
std::vector<std::string> RoleSlugsFromAny(const base::json::Value* value);
// The same, but a single text gives nothing: only a list holds roles.
std::vector<std::string> AdminRoleSlugsFromAny(const base::json::Value* value);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_ARGS_H_
