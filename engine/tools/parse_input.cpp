/*
 * Checks parsed JSON values against the kind a field wants and turns mismatches into errors that
 * name the field by its path. The templates in the header recurse through optionals, lists and
 * maps and end here for scalars and records; DecodeRecord goes back into them through each field's
 * decode pointer. Null is tested before the kind, so it is not a mismatch. A scalar output is
 * written after its last check, so a refused value leaves it alone.
 */
#include "engine/tools/parse_input.h"

#include <fmt/core.h>

#include <cmath>

#include "base/json/reader.h"
#include "base/text/ascii.h"

namespace engine::tools::internal {
namespace {

using base::json::Type;
using base::json::Value;

const char* KindName(const Value& v) {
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
  return "value";
}

const char* KindName(Type t) {
  switch (t) {
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
    default:
      return "value";
  }
}

std::string Target(const std::string& path) {
  return path.empty() ? std::string("the input") : fmt::format("field {}", path);
}

base::Status Mismatch(const Value& v, std::string_view want, const std::string& path) {
  // A number is quoted as its own text, which shows why it was refused: 1.5 for count gives
  // "cannot unmarshal number 1.5 into field count of type integer".
  if (v.is_number()) {
    return base::Fail(fmt::format("cannot unmarshal number {} into {} of type {}", v.NumberText(),
                                  Target(path), want),
                      base::ErrorKind::kInvalidArgument);
  }
  return base::Fail(
      fmt::format("cannot unmarshal {} into {} of type {}", KindName(v), Target(path), want),
      base::ErrorKind::kInvalidArgument);
}

}  // namespace

std::string JoinPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

std::string IndexPath(const std::string& path, size_t index) {
  return fmt::format("{}[{}]", path, index);
}

base::Status ExpectKind(const Value& v, Type kind, const std::string& path) {
  // A raw value passes as an object, matching KindName, which calls both "object".
  if (v.type() == kind || (kind == Type::kObject && v.is_raw())) return base::Ok();
  return Mismatch(v, KindName(kind), path);
}

base::Status DecodeString(const Value& v, std::string& out, const std::string& path) {
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) return Mismatch(v, "string", path);
  out = v.AsString();
  return base::Ok();
}

base::Status DecodeBool(const Value& v, bool& out, const std::string& path) {
  if (v.is_null()) return base::Ok();
  if (!v.is_bool()) return Mismatch(v, "bool", path);
  out = v.AsBool();
  return base::Ok();
}

base::Status DecodeSigned(const Value& v, int64_t min, int64_t max, int64_t& out,
                          const std::string& path) {
  if (v.is_null()) return base::Ok();
  if (!v.is_number()) return Mismatch(v, "integer", path);
  std::optional<int64_t> n = v.GetInt64();
  // Narrow fields rely on this range check: 3000000000 fits int64_t but exceeds the int32_t
  // maximum 2147483647, so it fails here and not in the caller's cast.
  if (!n || *n < min || *n > max) return Mismatch(v, "integer", path);
  out = *n;
  return base::Ok();
}

base::Status DecodeUnsigned(const Value& v, uint64_t max, uint64_t& out, const std::string& path) {
  if (v.is_null()) return base::Ok();
  if (!v.is_number()) return Mismatch(v, "unsigned integer", path);
  std::optional<uint64_t> n = v.GetUint64();
  if (!n || *n > max) return Mismatch(v, "unsigned integer", path);
  out = *n;
  return base::Ok();
}

base::Status DecodeFloat(const Value& v, double max, double& out, const std::string& path) {
  if (v.is_null()) return base::Ok();
  if (!v.is_number()) return Mismatch(v, "number", path);
  std::optional<double> d = v.GetDouble();
  // For a float field max is the largest float, so 1e39 is refused before the caller narrows the
  // double.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > max) return Mismatch(v, "number", path);
  out = *d;
  return base::Ok();
}

base::Status DecodeRecord(const Value& v, FieldList& fields, const std::string& path) {
  if (v.is_null()) return base::Ok();
  // Raw text is parsed first and the result decoded under the same path; a parse error is returned
  // without that path.
  if (v.is_raw()) {
    ASSIGN_OR_RETURN(Value parsed, base::json::Parse(v.RawText()));
    return DecodeRecord(parsed, fields, path);
  }
  RETURN_IF_ERROR(ExpectKind(v, Type::kObject, path));
  for (const auto& [key, member] : v.AsObject()) {
    // Exact keys get a full pass before folded ones. With fields id and ID, "ID" reaches the
    // second although id also folds to it, while "Id" matches neither exactly and takes id.
    FieldList::Field* match = nullptr;
    for (auto& field : fields.fields_) {
      if (field.key == key) {
        match = &field;
        break;
      }
    }
    if (match == nullptr) {
      for (auto& field : fields.fields_) {
        if (base::text::EqualFoldAscii(field.key, key)) {
          match = &field;
          break;
        }
      }
    }
    if (match == nullptr) continue;
    // The path uses the field's own key, so "COUNT" is reported as count. Members decoded before a
    // failure keep their new values.
    RETURN_IF_ERROR(match->decode(member, match->target, JoinPath(path, match->key)));
  }
  return base::Ok();
}

base::Result<Value> ParseRaw(std::string_view raw) { return base::json::Parse(raw); }

}  // namespace engine::tools::internal
