// Reading members of a decoded object as strictly as a typed decoder: a
// member that is present must have the expected type or be null (null reads
// as absent); unknown members are ignored; keys match exactly first, then
// ignoring ASCII case. Each Read* returns false only on a wrong type and
// leaves `out` unchanged when the member is absent.
#ifndef BASE_JSON_TYPED_READ_H_
#define BASE_JSON_TYPED_READ_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/value.h"

namespace base::json {

// The member of `object` by exact key, else by ASCII case-insensitive key;
// nullptr when absent or when `object` is not an object.
const Value* Member(const Value& object, std::string_view key);

bool ReadString(const Value& object, std::string_view key, std::string* out);
bool ReadInt(const Value& object, std::string_view key, int64_t* out);
bool ReadBool(const Value& object, std::string_view key, bool* out);
// The member when it is an object (nullptr when absent or null).
bool ReadObject(const Value& object, std::string_view key, const Value** out);
// The member when it is an array (nullptr when absent or null).
bool ReadArray(const Value& object, std::string_view key, const Array** out);

}  // namespace base::json

#endif  // BASE_JSON_TYPED_READ_H_
