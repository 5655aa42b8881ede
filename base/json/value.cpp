#include "base/json/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <tuple>

#include "base/json/number_text.h"
#include "base/json/reader.h"
#include "base/text/ascii.h"
#include "base/text/quote.h"

namespace base::json {
namespace {

const char* TypeName(Type t) {
  switch (t) {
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
      return "object";
    case Type::kRaw:
      return "raw";
  }
  return "?";
}

[[noreturn]] void TypeMismatch(Type want, Type got) {
  std::fprintf(stderr, "base::json: %s accessor called on a %s value\n", TypeName(want),
               TypeName(got));
  std::abort();
}

// Integer text only: an optional '-' and digits.
bool IsIntegerText(std::string_view t) { return t.find_first_of(".eE") == std::string_view::npos; }

}  // namespace

// ---- Object ----

Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const Member& m : members) Set(m.first, m.second);
}

const Value* Object::Find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value* Object::Find(std::string_view key) {
  for (Member& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

const Value* Object::FindFold(std::string_view key) const {
  if (const Value* exact = Find(key)) return exact;
  for (const Member& m : members_) {
    if (text::EqualFoldAscii(m.first, key)) return &m.second;
  }
  return nullptr;
}

Value& Object::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

bool Object::Erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

bool Object::operator==(const Object& other) const {
  if (members_.size() != other.members_.size()) return false;
  size_t i = 0;
  for (; i < members_.size() && members_[i].first == other.members_[i].first; ++i) {
    if (!(members_[i].second == other.members_[i].second)) return false;
  }
  for (; i < members_.size(); ++i) {
    const Value* theirs = other.Find(members_[i].first);
    if (theirs == nullptr || !(members_[i].second == *theirs)) return false;
  }
  return true;
}

// ---- Value ----

namespace {
bool IsNonEmptyContainer(const Value& v) {
  return (v.is_array() && !v.AsArray().empty()) || (v.is_object() && !v.AsObject().empty());
}
}  // namespace

Value::Value(const Value& other) {
  // Containers are created at their final size before their elements are
  // queued, so the destination pointers stay valid.
  std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    if (const Array* from = std::get_if<Array>(&src->data_)) {
      Array& to = dst->data_.emplace<Array>(from->size());
      for (size_t i = 0; i < from->size(); ++i) {
        if (IsNonEmptyContainer((*from)[i])) {
          pending.emplace_back(&(*from)[i], &to[i]);
        } else {
          to[i].data_ = (*from)[i].data_;
        }
      }
    } else if (const Object* from = std::get_if<Object>(&src->data_)) {
      std::vector<Object::Member>& to = dst->data_.emplace<Object>().members_;
      to.reserve(from->members_.size());
      for (const Object::Member& m : from->members_) to.emplace_back(m.first, Value());
      for (size_t i = 0; i < to.size(); ++i) {
        const Value& child = from->members_[i].second;
        if (IsNonEmptyContainer(child)) {
          pending.emplace_back(&child, &to[i].second);
        } else {
          to[i].second.data_ = child.data_;
        }
      }
    } else {
      dst->data_ = src->data_;
    }
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value::~Value() {
  if (HasNestedContainers()) ReleaseNested();
}

bool Value::HasNestedContainers() const {
  if (const Array* a = std::get_if<Array>(&data_)) {
    for (const Value& v : *a) {
      if (IsNonEmptyContainer(v)) return true;
    }
  } else if (const Object* o = std::get_if<Object>(&data_)) {
    for (const Object::Member& m : o->members_) {
      if (IsNonEmptyContainer(m.second)) return true;
    }
  }
  return false;
}

void Value::MoveOutNested(std::vector<Value>& out) {
  if (Array* a = std::get_if<Array>(&data_)) {
    for (Value& v : *a) {
      if (IsNonEmptyContainer(v)) out.push_back(std::move(v));
    }
  } else if (Object* o = std::get_if<Object>(&data_)) {
    for (Object::Member& m : o->members_) {
      if (IsNonEmptyContainer(m.second)) out.push_back(std::move(m.second));
    }
  }
}

// Flattens the tree into a work list so that each value is destroyed once its
// children are leaves or empty; a moved-from container is empty.
void Value::ReleaseNested() noexcept {
  try {
    std::vector<Value> pending;
    MoveOutNested(pending);
    while (!pending.empty()) {
      Value v = std::move(pending.back());
      pending.pop_back();
      v.MoveOutNested(pending);
    }
  } catch (...) {
    // Out of memory for the work list: the rest is destroyed recursively.
  }
}

Value::Value(long long n) : data_(NumberRep{std::to_string(n)}) {}

Value::Value(unsigned long long n) : data_(NumberRep{std::to_string(n)}) {}

Value::Value(double d) {
  if (std::isfinite(d)) data_ = NumberRep{internal::FormatDouble(d)};
}

Result<Value> Value::Number(std::string_view text) {
  if (!internal::IsNumberText(text)) {
    return Fail(fmt::format("json: invalid number {}", base::text::QuoteForMessage(text)),
                ErrorKind::kParse);
  }
  Value v;
  v.data_ = NumberRep{std::string(text)};
  return v;
}

Result<Value> Value::Raw(std::string_view json_text) {
  // A byte order mark is not part of the value; the writer could not place it.
  if (json_text.starts_with("\xEF\xBB\xBF")) json_text.remove_prefix(3);
  RETURN_IF_ERROR(Parse(json_text), "json: raw value");
  Value v;
  v.data_ = RawRep{std::string(json_text)};
  return v;
}

Type Value::type() const {
  switch (data_.index()) {
    case 0:
      return Type::kNull;
    case 1:
      return Type::kBool;
    case 2:
      return Type::kNumber;
    case 3:
      return Type::kString;
    case 4:
      return Type::kArray;
    case 5:
      return Type::kObject;
    default:
      return Type::kRaw;
  }
}

bool Value::AsBool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  TypeMismatch(Type::kBool, type());
}

const std::string& Value::AsString() const {
  if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
  TypeMismatch(Type::kString, type());
}

std::string& Value::AsString() {
  if (std::string* s = std::get_if<std::string>(&data_)) return *s;
  TypeMismatch(Type::kString, type());
}

const std::string& Value::NumberText() const {
  if (const NumberRep* n = std::get_if<NumberRep>(&data_)) return n->text;
  TypeMismatch(Type::kNumber, type());
}

const Array& Value::AsArray() const {
  if (const Array* a = std::get_if<Array>(&data_)) return *a;
  TypeMismatch(Type::kArray, type());
}

Array& Value::AsArray() {
  if (Array* a = std::get_if<Array>(&data_)) return *a;
  TypeMismatch(Type::kArray, type());
}

const Object& Value::AsObject() const {
  if (const Object* o = std::get_if<Object>(&data_)) return *o;
  TypeMismatch(Type::kObject, type());
}

Object& Value::AsObject() {
  if (Object* o = std::get_if<Object>(&data_)) return *o;
  TypeMismatch(Type::kObject, type());
}

const std::string& Value::RawText() const {
  if (const RawRep* r = std::get_if<RawRep>(&data_)) return r->text;
  TypeMismatch(Type::kRaw, type());
}

std::optional<int64_t> Value::GetInt64() const {
  const NumberRep* n = std::get_if<NumberRep>(&data_);
  if (n == nullptr || !IsIntegerText(n->text)) return std::nullopt;
  int64_t v = 0;
  const char* first = n->text.data();
  const char* last = first + n->text.size();
  auto result = std::from_chars(first, last, v);
  if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::GetUint64() const {
  const NumberRep* n = std::get_if<NumberRep>(&data_);
  if (n == nullptr || !IsIntegerText(n->text)) return std::nullopt;
  std::string_view text = n->text;
  if (text.starts_with('-')) {
    // Only a negative zero fits.
    if (text.find_first_not_of('0', 1) != std::string_view::npos) return std::nullopt;
    return 0;
  }
  uint64_t v = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::GetDouble() const {
  const NumberRep* n = std::get_if<NumberRep>(&data_);
  if (n == nullptr) return std::nullopt;
  double d = 0;
  if (!internal::NumberToDouble(n->text, &d)) return std::nullopt;
  return d;
}

std::optional<float> Value::GetFloat() const {
  const NumberRep* n = std::get_if<NumberRep>(&data_);
  float f = 0;
  if (n == nullptr || !internal::NumberToFloat(n->text, &f)) return std::nullopt;
  return f;
}

std::optional<std::string_view> Value::GetString() const {
  if (const std::string* s = std::get_if<std::string>(&data_)) return std::string_view(*s);
  return std::nullopt;
}

std::optional<bool> Value::GetBool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

const Value* Value::Find(std::string_view key) const {
  const Object* o = std::get_if<Object>(&data_);
  return o == nullptr ? nullptr : o->Find(key);
}

Value* Value::Find(std::string_view key) {
  Object* o = std::get_if<Object>(&data_);
  return o == nullptr ? nullptr : o->Find(key);
}

Value& Value::operator[](std::string_view key) {
  if (is_null()) data_ = Object();
  Object& o = AsObject();
  if (Value* v = o.Find(key)) return *v;
  return o.Set(std::string(key), Value());
}

void Value::PushBack(Value v) {
  if (is_null()) data_ = Array();
  AsArray().push_back(std::move(v));
}

bool Value::operator==(const Value& other) const {
  std::vector<std::pair<const Value*, const Value*>> pending;
  const Value* a = this;
  const Value* b = &other;
  for (;;) {
    if (a->data_.index() != b->data_.index()) return false;
    if (const Array* x = std::get_if<Array>(&a->data_)) {
      const Array& y = std::get<Array>(b->data_);
      if (x->size() != y.size()) return false;
      for (size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &y[i]);
    } else if (const Object* x = std::get_if<Object>(&a->data_)) {
      const Object& y = std::get<Object>(b->data_);
      if (x->size() != y.size()) return false;
      size_t i = 0;
      // Same order is the common case (a value and its copy or reparse).
      for (; i < x->size() && x->members_[i].first == y.members_[i].first; ++i) {
        pending.emplace_back(&x->members_[i].second, &y.members_[i].second);
      }
      for (; i < x->size(); ++i) {
        const Value* theirs = y.Find(x->members_[i].first);
        if (theirs == nullptr) return false;
        pending.emplace_back(&x->members_[i].second, theirs);
      }
    } else if (!(a->data_ == b->data_)) {
      return false;
    }
    if (pending.empty()) return true;
    std::tie(a, b) = pending.back();
    pending.pop_back();
  }
}

}  // namespace base::json
