// The program's one JSON value model.
//
// Objects keep their members in insertion order (the writer can sort them),
// and numbers keep the exact text they were read or built with, so a value
// read and written again comes out with the same digits ("1.50" stays "1.50",
// a 20-digit integer keeps every digit). Parse and the writer live in
// reader.h and writer.h.
#ifndef BASE_JSON_VALUE_H_
#define BASE_JSON_VALUE_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error/error.h"

namespace base::json {

class Value;
namespace internal {
class ObjectBuilder;
}  // namespace internal

enum class Type { kNull, kBool, kNumber, kString, kArray, kObject, kRaw };

using Array = std::vector<Value>;

// Members in insertion order; keys are unique (Set replaces in place).
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  Object() = default;
  Object(std::initializer_list<Member> members);

  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Case-insensitive (ASCII) lookup, used after an exact Find failed.
  const Value* FindFold(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  // Replaces the value of an existing key in place, else appends.
  Value& Set(std::string key, Value value);
  bool Erase(std::string_view key);

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  auto begin() { return members_.begin(); }
  auto end() { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }

  // Same keys with equal values, in any order.
  bool operator==(const Object& other) const;

 private:
  friend class Value;
  friend class internal::ObjectBuilder;
  std::vector<Member> members_;
};

class Value {
 public:
  Value() = default;  // null
  // Copying, comparing and destroying work without recursion, so a deeply
  // nested value cannot exhaust the stack.
  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept = default;
  ~Value();

  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // One constructor per standard integer type: int64_t and uint64_t are
  // aliases of one of them on every platform.
  Value(int n) : Value(static_cast<long long>(n)) {}
  Value(long n) : Value(static_cast<long long>(n)) {}
  Value(long long n);
  Value(unsigned n) : Value(static_cast<unsigned long long>(n)) {}
  Value(unsigned long n) : Value(static_cast<unsigned long long>(n)) {}
  Value(unsigned long long n);
  // Written in the shortest form that reads back as the same double, without
  // an exponent for magnitudes in [1e-6, 1e21). NaN and infinities become null.
  Value(double d);
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  // A number from its exact text; fails when the text is not a JSON number.
  static Result<Value> Number(std::string_view text);
  // JSON text embedded as it stands: the writer re-indents it and applies its
  // escaping, but keeps its member order. Fails when the text is not one JSON value.
  static Result<Value> Raw(std::string_view json_text);
  static Value MakeObject(std::initializer_list<Object::Member> members = {}) {
    return Value(Object(members));
  }
  static Value MakeArray(Array items = {}) { return Value(std::move(items)); }

  Type type() const;
  bool is_null() const { return type() == Type::kNull; }
  bool is_bool() const { return type() == Type::kBool; }
  bool is_number() const { return type() == Type::kNumber; }
  bool is_string() const { return type() == Type::kString; }
  bool is_array() const { return type() == Type::kArray; }
  bool is_object() const { return type() == Type::kObject; }
  bool is_raw() const { return type() == Type::kRaw; }

  // Accessors of the matching type; calling one on another type is a bug
  // (it aborts). Use the optional forms for outside input.
  bool AsBool() const;
  const std::string& AsString() const;
  std::string& AsString();
  const std::string& NumberText() const;
  const Array& AsArray() const;
  Array& AsArray();
  const Object& AsObject() const;
  Object& AsObject();
  const std::string& RawText() const;

  // The number as an exact integer: empty when not a number, when the text has
  // a fraction or exponent, or when it does not fit.
  std::optional<int64_t> GetInt64() const;
  std::optional<uint64_t> GetUint64() const;
  // Any number as a double (empty when not a number).
  std::optional<double> GetDouble() const;
  // The number rounded to the nearest 32-bit float: empty when not a number
  // and when it lies beyond the largest finite float, which a vector
  // component must not silently turn into infinity.
  std::optional<float> GetFloat() const;
  // The string's text, empty when not a string.
  std::optional<std::string_view> GetString() const;
  std::optional<bool> GetBool() const;

  // Object member or nullptr (also when this is not an object).
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Object member, inserted as null when missing; a null value becomes an object first.
  Value& operator[](std::string_view key);
  // Appends to an array; a null value becomes an array first.
  void PushBack(Value v);

  // Numbers compare by their text ("1.0" != "1"), objects by members in any
  // order, raw values by their text.
  bool operator==(const Value& other) const;

 private:
  bool HasNestedContainers() const;
  void MoveOutNested(std::vector<Value>& out);
  void ReleaseNested() noexcept;

  struct NumberRep {
    std::string text;
    bool operator==(const NumberRep&) const = default;
  };
  struct RawRep {
    std::string text;
    bool operator==(const RawRep&) const = default;
  };
  std::variant<std::monostate, bool, NumberRep, std::string, Array, Object, RawRep> data_;
};

}  // namespace base::json

#endif  // BASE_JSON_VALUE_H_
