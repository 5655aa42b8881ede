// Argument validation against the catalogue: every argument name must be a
// property of the tool's schema, retired names are refused with a reason, and
// every required property must carry a real value. The platform's server and
// the desktop refuse the same calls with the same words.
//
// The allowlists are built from the whole catalogue on first use, once, and
// read without locking afterwards; every function here is safe to call from
// any thread.
#ifndef PKG_TOOLDESC_VALIDATE_H_
#define PKG_TOOLDESC_VALIDATE_H_

#include <span>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace tooldesc {

// Checks the decoded arguments of a call: ValidateKeys, then CheckRequired.
// A tool without a catalogue entry passes with any arguments.
base::Status ValidateArgs(std::string_view tool_name, const base::json::Object& args);

// The key check alone. An unknown name that is a retired parameter (in any
// letter case) fails with the retirement reason; otherwise every unknown name
// is listed together with the allowed ones.
base::Status ValidateKeys(std::string_view tool_name, std::span<const std::string> keys,
                          std::span<const std::string> allowed);

// The required check alone: the first required property, in the schema's
// order, whose value is missing fails with "<name> is required". Absent, null,
// blank text and the number 0 are missing (0 counts as a value where the
// schema gives "minimum": 0); false, [] and {} are values.
base::Status CheckRequired(std::string_view tool_name, const base::json::Object& args);

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_VALIDATE_H_
