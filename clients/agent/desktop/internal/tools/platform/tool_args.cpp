/*
 * Turns loosely typed JSON arguments into integers, texts and lists, and cuts JSON results down to
 * chosen members. The argument readers look a key up in Args and pass the possibly null pointer
 * on, so absence is handled in one place per kind: NumberToInt for numbers, TextElements for
 * lists. Result trimming runs separately, from FieldFilter, which picks the names, into the
 * recursive FilterWith.
 */
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "base/text/ascii.h"

namespace desktop::tools {
namespace {

using base::json::Value;

// Truncates toward zero and saturates at the type's range, so no conversion
// of a huge number is undefined.
template <typename Int>
Int TruncateDouble(double d) {
  // NaN would fail both comparisons below and reach the cast, so callers must test isfinite first.
  const double t = std::trunc(d);
  constexpr double kMax = static_cast<double>(std::numeric_limits<Int>::max());
  // The int64_t maximum rounds up to 2^63 as a double, so equality must saturate too: casting 2^63
  // itself would be undefined.
  if (t >= kMax) return std::numeric_limits<Int>::max();
  if (t <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  return static_cast<Int>(t);
}

std::vector<std::string> TextElements(const Value* value, bool keep_empty) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const Value& item : value->AsArray()) {
    if (item.is_string() && (keep_empty || !item.AsString().empty()))
      out.push_back(item.AsString());
  }
  return out;
}

// Members are set in the order of `keys`, and their values are copied whole: the names apply to
// the outermost objects, not to objects nested in a member.
Value FilterWith(const Value& value, std::span<const std::string> keys) {
  if (value.is_array()) {
    base::json::Array out;
    out.reserve(value.AsArray().size());
    for (const Value& item : value.AsArray()) out.push_back(FilterWith(item, keys));
    return Value(std::move(out));
  }
  if (!value.is_object()) return value;
  base::json::Object out;
  for (const std::string& key : keys) {
    if (const Value* member = value.AsObject().Find(key)) out.Set(key, *member);
  }
  return Value(std::move(out));
}

}  // namespace

std::optional<int64_t> NumberToInt(const Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // The exact reading comes first because a double holds only 53 bits of precision and would alter
  // large ids.
  if (std::optional<int64_t> exact = value->GetInt64()) return exact;
  std::optional<double> d = value->GetDouble();
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return TruncateDouble<int64_t>(*d);
}

std::optional<uint64_t> NumberToUint(const Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (std::optional<uint64_t> exact = value->GetUint64()) return exact;
  std::optional<double> d = value->GetDouble();
  // The sign is tested before truncation; otherwise -0.5 would become 0 instead of empty.
  if (!d || !std::isfinite(*d) || *d < 0) return std::nullopt;
  return TruncateDouble<uint64_t>(*d);
}

int64_t ArgsNumber(const Args& args, std::string_view key) {
  return NumberToInt(args.Find(key)).value_or(0);
}

std::string StringArg(const Args& args, std::string_view key) {
  const Value* value = args.Find(key);
  if (value == nullptr || !value->is_string()) return "";
  return value->AsString();
}

base::Status RequireArg(const Args& args, std::string_view key) {
  const Value* value = args.Find(key);
  bool missing = value == nullptr || value->is_null() ||
                 (value->is_number() && NumberToInt(value).value_or(0) == 0) ||
                 (value->is_string() && value->AsString().empty());
  if (missing) return base::Fail(fmt::format("{} is required", key));
  return base::Ok();
}

base::Result<tooldesc::Paging> PageArgs(const Args& args) {
  // Absent, non-numeric and explicit 0 all arrive at CheckPaging as the same 0.
  return tooldesc::CheckPaging(ArgsNumber(args, "pageIndex"), ArgsNumber(args, "pageSize"));
}

std::vector<std::string> InterfaceFields(const Value* value) { return TextElements(value, true); }

std::vector<std::string> StringSliceArg(const Value* value) { return TextElements(value, false); }

base::Result<std::vector<std::string>> FieldsArg(const Args& args,
                                                 std::span<const std::string> allowed) {
  std::vector<std::string> requested = StringSliceArg(args.Find("fields"));
  return tooldesc::CheckFields(requested, allowed);
}

std::vector<std::string> DropStemField(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (!base::text::EqualFoldAscii(name, "stem")) out.push_back(name);
  }
  return out;
}

Value FieldFilter(const Value& value, std::span<const std::string> requested,
                  std::span<const std::string> defaults) {
  std::vector<std::string> keys = DropStemField(requested);
  // The defaults are used as given; "stem" is removed from the requested names only.
  if (keys.empty()) return FilterWith(value, defaults);
  return FilterWith(value, keys);
}

}  // namespace desktop::tools
