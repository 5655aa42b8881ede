// Typed reading and writing of memory record fields in JSON: a member that is
// present must have the field's type or be null (null and absence leave the
// field as it was); keys match exactly, then without regard to ASCII case.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_JSON_FIELDS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_JSON_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory::internal {

// Fails unless `value` is a JSON object (or null, which reads as empty).
base::Status RequireObject(const base::json::Value& value, std::string_view what);

base::Status ReadText(const base::json::Value& object, std::string_view key, std::string* out);
base::Status ReadDouble(const base::json::Value& object, std::string_view key, double* out);
base::Status ReadInt(const base::json::Value& object, std::string_view key, int64_t* out);
base::Status ReadTime(const base::json::Value& object, std::string_view key,
                      std::optional<Time>* out);
base::Status ReadTextList(const base::json::Value& object, std::string_view key,
                          std::optional<std::vector<std::string>>* out);

// A JSON number written as the shortest text that reads back as the same
// 32-bit float, with an exponent only below 1e-6 and from 1e21 on.
base::json::Value Float32Value(float f);

}  // namespace desktop::memory::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_JSON_FIELDS_H_
