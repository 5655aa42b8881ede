// Readers of platform tool arguments (decoded by DecodeInput) and the field
// selection of list and read results.
//
// Numbers arrive as exact decimal text. Ids and counts are read from that
// text as integers, a fraction truncated toward zero; anything that is not a
// JSON number reads as "no number".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_ARGS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "pkg/tooldesc/checks.h"

namespace desktop::tools {

// The value as a signed integer: an integer text within 64 bits exactly,
// any other number truncated toward zero (3.9 -> 3, -3.9 -> -3, 1e3 -> 1000;
// beyond the 64-bit range it saturates). Empty for a missing value (nullptr)
// and for anything that is no number.
std::optional<int64_t> NumberToInt(const base::json::Value* value);
// The same for unsigned values; empty also for a number below zero (-1, -0.5),
// while -0 and 0.5 give 0.
std::optional<uint64_t> NumberToUint(const base::json::Value* value);

// NumberToInt of the argument, 0 when missing or no number.
int64_t ArgsNumber(const Args& args, std::string_view key);
// The argument's text when it is a JSON text, else "".
std::string StringArg(const Args& args, std::string_view key);

// Fails with "<key> is required" when the argument is missing or null, a
// number whose NumberToInt is 0 (so 0.4 too), or the empty text (not trimmed:
// a single blank passes). false, [] and {} pass.
base::Status RequireArg(const Args& args, std::string_view key);

// NumberToInt of "pageIndex" and "pageSize" (0 when absent or no number)
// through tooldesc::CheckPaging: page 1 and size 20 by default.
base::Result<tooldesc::Paging> PageArgs(const Args& args);

// The text elements of a JSON list, empty texts included; nothing for any
// other value.
std::vector<std::string> InterfaceFields(const base::json::Value* value);
// The non-empty text elements of a JSON list; nothing for any other value.
std::vector<std::string> StringSliceArg(const base::json::Value* value);
// StringSliceArg of "fields" checked by tooldesc::CheckFields against
// `allowed`: the names trimmed, blanks dropped, in request order.
base::Result<std::vector<std::string>> FieldsArg(const Args& args,
                                                 std::span<const std::string> allowed);

// `names` without every entry equal to "stem" in any letter case.
std::vector<std::string> DropStemField(std::span<const std::string> names);

// Cuts objects down to the chosen names: `requested` without "stem" entries,
// or `defaults` when none remain. An object keeps only the chosen members it
// has (names compared exactly), a list is filtered element by element (lists
// inside lists too), any other value comes back unchanged.
base::json::Value FieldFilter(const base::json::Value& value,
                              std::span<const std::string> requested,
                              std::span<const std::string> defaults);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_ARGS_H_
