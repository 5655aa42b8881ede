/*
 * Reads typed fields out of a JSON object and writes 32-bit floats as JSON numbers. Each reader
 * looks its member up through Present, returns success without touching the output when nothing is
 * there, and otherwise converts the value or fails with a parse error naming the JSON type, the
 * key and the wanted type. Callers can therefore fill a record with defaults first and call the
 * readers in sequence.
 */
#include "clients/agent/desktop/internal/memory/json_fields.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>

#include "base/json/typed_read.h"
#include "base/text/quote.h"

namespace desktop::memory::internal {
namespace {

using base::json::Type;
using base::json::Value;

std::string_view TypeName(const Value& v) {
  switch (v.type()) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return "bool";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    case Type::kObject:
    case Type::kRaw:
      return "object";
  }
  // Reached only for a type value outside the listed enumerators; with no default label, a
  // compiler can warn when a new enumerator is not handled.
  return "value";
}

base::Status TypeError(const Value& v, std::string_view key, std::string_view want) {
  return base::Fail(fmt::format("json: cannot unmarshal {} into field {} of type {}", TypeName(v),
                                base::text::QuoteForMessage(key), want),
                    base::ErrorKind::kParse);
}

// The member, or nullptr when absent or null.
const Value* Present(const Value& object, std::string_view key) {
  const Value* v = base::json::Member(object, key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

}  // namespace

base::Status RequireObject(const Value& value, std::string_view what) {
  if (value.is_object() || value.is_null()) return base::Ok();
  return base::Fail(fmt::format("json: cannot unmarshal {} into {}", TypeName(value), what),
                    base::ErrorKind::kParse);
}

base::Status ReadText(const Value& object, std::string_view key, std::string* out) {
  const Value* v = Present(object, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return TypeError(*v, key, "string");
  *out = v->AsString();
  return base::Ok();
}

base::Status ReadDouble(const Value& object, std::string_view key, double* out) {
  const Value* v = Present(object, key);
  if (v == nullptr) return base::Ok();
  std::optional<double> d = v->GetDouble();
  if (!d) return TypeError(*v, key, "float64");
  *out = *d;
  return base::Ok();
}

base::Status ReadInt(const Value& object, std::string_view key, int64_t* out) {
  const Value* v = Present(object, key);
  if (v == nullptr) return base::Ok();
  std::optional<int64_t> n = v->GetInt64();
  if (!n) return TypeError(*v, key, "int");
  *out = *n;
  return base::Ok();
}

base::Status ReadTime(const Value& object, std::string_view key, std::optional<Time>* out) {
  const Value* v = Present(object, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return TypeError(*v, key, "time");
  ASSIGN_OR_RETURN(*out, ParseJsonTime(v->AsString()));
  return base::Ok();
}

base::Status ReadTextList(const Value& object, std::string_view key,
                          std::optional<std::vector<std::string>>* out) {
  const Value* v = Present(object, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_array()) return TypeError(*v, key, "[]string");
  // Items collect in a local list, so a wrong item in the middle, such as the 2 in ["a", 2], fails
  // the call and leaves the caller's list as it was. An empty array still sets the output, to a
  // present but empty list.
  std::vector<std::string> items;
  for (const Value& item : v->AsArray()) {
    if (!item.is_string()) return TypeError(item, key, "string");
    items.push_back(item.AsString());
  }
  *out = std::move(items);
  return base::Ok();
}

Value Float32Value(float f) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(f)) return Value();
  const float abs = std::fabs(f);
  // Zero is excluded because it would pass the below-1e-6 test and come out in exponent form. The
  // bounds also keep fixed notation short enough for the buffer: at most 21 digits before the
  // point.
  const bool exponent = abs != 0 && (abs < 1e-6f || abs >= 1e21f);
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof(buf), f,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  // A failed conversion leaves the text empty. Only a negative exponent of one digit needs the
  // erase below, since positive ones start at 21.
  std::string text(buf, ec == std::errc() ? end : buf);
  // "1e-07" is written "1e-7".
  if (size_t e = text.find("e-0"); e != std::string::npos) text.erase(e + 2, 1);
  base::Result<Value> number = Value::Number(text);
  return number ? *number : Value();
}

}  // namespace desktop::memory::internal
