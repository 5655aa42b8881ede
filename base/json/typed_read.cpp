#include "base/json/typed_read.h"

namespace base::json {

const Value* Member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (const Value* v = object.Find(key)) return v;
  return object.AsObject().FindFold(key);
}

bool ReadString(const Value& object, std::string_view key, std::string* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  *out = v->AsString();
  return true;
}

bool ReadInt(const Value& object, std::string_view key, int64_t* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return true;
  std::optional<int64_t> n = v->GetInt64();
  if (!n) return false;
  *out = *n;
  return true;
}

bool ReadBool(const Value& object, std::string_view key, bool* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_bool()) return false;
  *out = v->AsBool();
  return true;
}

bool ReadObject(const Value& object, std::string_view key, const Value** out) {
  *out = nullptr;
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_object()) return false;
  *out = v;
  return true;
}

bool ReadArray(const Value& object, std::string_view key, const Array** out) {
  *out = nullptr;
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_array()) return false;
  *out = &v->AsArray();
  return true;
}

}  // namespace base::json
