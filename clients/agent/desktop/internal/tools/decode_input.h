// Reading platform tool arguments and platform replies as JSON values whose
// numbers keep their exact decimal text: an id of twenty digits or a score of
// 1.50 reaches the platform, and the model, exactly as written.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_DECODE_INPUT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_DECODE_INPUT_H_

#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::tools {

// A platform tool's decoded arguments: names to JSON values.
using Args = base::json::Object;

// The first JSON value of `text`; whatever follows it is ignored. Empty text
// and malformed JSON fail with the reader's own error, unwrapped.
base::Result<base::json::Value> DecodeJSON(std::string_view text);

// The arguments of a platform tool. Empty or white-space-only input, and the
// JSON literal null, give no arguments; a key given twice keeps its last
// value. Anything but exactly one object (white space around it allowed)
// fails with "invalid input: <reader's message>": text after the object, a
// second value or a NUL byte included. The schema guard reads input the same
// way, so what it checked is what the tool sends.
base::Result<Args> DecodeInput(std::string_view input);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_DECODE_INPUT_H_
