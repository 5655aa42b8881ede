// Checks and the repair of tool-call arguments that a model streamed
// incompletely (typically without their closing braces). Both model clients
// finish their streamed calls through FinishToolInput, so a call's input is
// treated the same whichever protocol carried it.
#ifndef ENGINE_PROVIDER_TOOLARGS_TOOLARGS_H_
#define ENGINE_PROVIDER_TOOLARGS_TOOLARGS_H_

#include <optional>
#include <string>
#include <string_view>

namespace engine::provider::toolargs {

// The text, trimmed of white space, is non-empty and one JSON value.
bool IsValidJSON(std::string_view text);

// The trimmed text is at least two bytes, begins with "{" and ends with "}",
// and its braces outside strings balance (and there are some). A double
// quote that is not escaped opens or closes a string; a backslash that is not
// itself escaped escapes the next character, inside or outside strings.
bool IsCompleteJSONObject(std::string_view text);

// Arguments as they are sent with a finished call: empty becomes "{}"; valid
// JSON stays as it is; otherwise "}" is appended, at most ten times, until the
// text is a complete object, and the result is kept when it is valid JSON.
// nullopt when the arguments cannot be repaired.
std::optional<std::string> FinishToolInput(std::string_view input, bool* repaired = nullptr);

}  // namespace engine::provider::toolargs

#endif  // ENGINE_PROVIDER_TOOLARGS_TOOLARGS_H_
