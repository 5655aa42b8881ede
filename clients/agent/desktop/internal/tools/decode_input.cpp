/*
 * Reads JSON text for the platform tools at two levels of strictness. The lenient reader cuts the
 * text after its first value before parsing; the strict one parses all of it and then insists on
 * an object, with blank text and null standing for no arguments. Both test for blank text first,
 * so the parser is not asked to read nothing.
 */
#include "clients/agent/desktop/internal/tools/decode_input.h"

#include "base/json/reader.h"
#include "base/json/scan.h"
#include "base/text/trim.h"

namespace desktop::tools {
namespace {

std::string_view TypeWord(const base::json::Value& v) {
  switch (v.type()) {
    case base::json::Type::kNull:
      return "null";
    case base::json::Type::kBool:
      return "a boolean";
    case base::json::Type::kNumber:
      return "a number";
    case base::json::Type::kString:
      return "a string";
    case base::json::Type::kArray:
      return "an array";
    default:
      return "an object";
  }
}

}  // namespace

base::Result<base::json::Value> DecodeJSON(std::string_view text) {
  if (base::text::TrimSpace(text).empty()) {
    return base::Fail("unexpected end of JSON input", base::ErrorKind::kParse);
  }
  // For `[1, 2] x` the cut leaves `[1, 2]`, so the stray ` x` cannot make the parse fail.
  return base::json::Parse(text.substr(0, base::json::FirstValueEnd(text)));
}

base::Result<Args> DecodeInput(std::string_view input) {
  if (base::text::TrimSpace(input).empty()) return Args{};
  // The whole input, not its first value: text after the object would be
  // dropped unseen while the object went to the platform.
  ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(input), "invalid input");
  // Has to come before the object check, which would refuse null as well.
  if (value.is_null()) return Args{};
  if (!value.is_object()) {
    return base::Fail(base::Error::Wrap(
        "invalid input",
        base::Error(fmt::format("cannot read {} as the argument object", TypeWord(value)),
                    base::ErrorKind::kParse)));
  }
  return std::move(value.AsObject());
}

}  // namespace desktop::tools
