// ParseInput: decodes a tool's raw JSON arguments into the tool's input record.
//
// A record names its JSON keys by a member function
//
//   struct GrepInput {
//     std::string pattern;
//     std::optional<int64_t> limit;
//     void DescribeFields(tools::FieldList& f) {
//       f.Add("pattern", &pattern);
//       f.Add("limit", &limit);
//     }
//   };
//
// Decoding rules: each member of the JSON object goes to the field whose key
// matches exactly, else to one whose key matches ignoring ASCII letter case;
// keys the record lacks are ignored and a repeated key takes the last value.
// Absent keys leave a field as it was; JSON null leaves a string, number,
// boolean or record field as it was and clears an optional, a list, a map or
// a json::Value. A value of the wrong type (a text for an integer, a number
// with a fraction or exponent, or out of range, for an integer field) fails.
// Empty input and malformed JSON fail. The whole input "null" changes nothing.
// No schema is checked: required keys are not enforced here.
//
// Field types: std::string, bool, integers, floating point, base::json::Value
// (any JSON), std::optional<T>, std::vector<T>, std::map<std::string, T>, and
// records that have DescribeFields.
#ifndef ENGINE_TOOLS_PARSE_INPUT_H_
#define ENGINE_TOOLS_PARSE_INPUT_H_

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace engine::tools {

class FieldList;

namespace internal {

template <typename T>
concept Record = requires(T& t, FieldList& f) {
  t.DescribeFields(f);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

// Non-template steps, in parse_input.cpp. `path` names the field in errors.
base::Status DecodeString(const base::json::Value& v, std::string& out, const std::string& path);
base::Status DecodeBool(const base::json::Value& v, bool& out, const std::string& path);
base::Status DecodeSigned(const base::json::Value& v, int64_t min, int64_t max, int64_t& out,
                          const std::string& path);
base::Status DecodeUnsigned(const base::json::Value& v, uint64_t max, uint64_t& out,
                            const std::string& path);
base::Status DecodeFloat(const base::json::Value& v, double max, double& out,
                         const std::string& path);
base::Status ExpectKind(const base::json::Value& v, base::json::Type kind, const std::string& path);
base::Status DecodeRecord(const base::json::Value& v, FieldList& fields, const std::string& path);
std::string JoinPath(const std::string& path, std::string_view key);
std::string IndexPath(const std::string& path, size_t index);

template <typename T>
base::Status Decode(const base::json::Value& v, T& out, const std::string& path);

}  // namespace internal

// The JSON keys of a record and where each one's value goes.
class FieldList {
 public:
  template <typename T>
  void Add(std::string_view key, T* field) {
    fields_.push_back(Field{std::string(key), field,
                            [](const base::json::Value& v, void* p, const std::string& path) {
                              return internal::Decode(v, *static_cast<T*>(p), path);
                            }});
  }

 private:
  friend base::Status internal::DecodeRecord(const base::json::Value&, FieldList&,
                                             const std::string&);
  struct Field {
    std::string key;
    void* target;
    base::Status (*decode)(const base::json::Value&, void*, const std::string&);
  };
  std::vector<Field> fields_;
};

namespace internal {

template <typename T>
base::Status Decode(const base::json::Value& v, T& out, const std::string& path) {
  using base::json::Type;
  if constexpr (std::is_same_v<T, base::json::Value>) {
    out = v;
    return base::Ok();
  } else if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return base::Ok();
    }
    typename T::value_type item{};
    RETURN_IF_ERROR(Decode(v, item, path));
    out = std::move(item);
    return base::Ok();
  } else if constexpr (IsVector<T>::value) {
    if (v.is_null()) {
      out.clear();
      return base::Ok();
    }
    RETURN_IF_ERROR(ExpectKind(v, Type::kArray, path));
    T items;
    const auto& array = v.AsArray();
    items.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i) {
      typename T::value_type item{};
      RETURN_IF_ERROR(Decode(array[i], item, IndexPath(path, i)));
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return base::Ok();
  } else if constexpr (IsStringMap<T>::value) {
    if (v.is_null()) {
      out.clear();
      return base::Ok();
    }
    RETURN_IF_ERROR(ExpectKind(v, Type::kObject, path));
    for (const auto& [key, member] : v.AsObject()) {
      typename T::mapped_type item{};
      RETURN_IF_ERROR(Decode(member, item, JoinPath(path, key)));
      out[key] = std::move(item);
    }
    return base::Ok();
  } else if constexpr (Record<T>) {
    if (v.is_null()) return base::Ok();
    FieldList fields;
    out.DescribeFields(fields);
    return DecodeRecord(v, fields, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return DecodeString(v, out, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return DecodeBool(v, out, path);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    int64_t n = 0;
    RETURN_IF_ERROR(
        DecodeSigned(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), n, path));
    if (!v.is_null()) out = static_cast<T>(n);
    return base::Ok();
  } else if constexpr (std::is_integral_v<T>) {
    uint64_t n = 0;
    RETURN_IF_ERROR(DecodeUnsigned(v, std::numeric_limits<T>::max(), n, path));
    if (!v.is_null()) out = static_cast<T>(n);
    return base::Ok();
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    RETURN_IF_ERROR(DecodeFloat(v, static_cast<double>(std::numeric_limits<T>::max()), d, path));
    if (!v.is_null()) out = static_cast<T>(d);
    return base::Ok();
  } else {
    static_assert(sizeof(T) == 0, "ParseInput: unsupported field type");
  }
}

// Parses `raw` as one JSON value; errors are the decoder's own text.
base::Result<base::json::Value> ParseRaw(std::string_view raw);

}  // namespace internal

// Decodes `raw` into `target` by the rules above; a failure gives
// "failed to parse input: " followed by the decoder's message.
template <typename T>
base::Status ParseInput(std::string_view raw, T& target) {
  auto value = internal::ParseRaw(raw);
  base::Status status =
      value ? internal::Decode(*value, target, "") : base::Status(std::unexpected(value.error()));
  if (!status) return base::Fail(base::Error::Wrap("failed to parse input", status.error()));
  return base::Ok();
}

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_PARSE_INPUT_H_
