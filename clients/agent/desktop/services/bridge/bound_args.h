// Readers of a bound call's positional JSON arguments and the reply of a call
// without a result, shared by every service's Register function. The
// dispatcher has already checked the number of arguments.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_BOUND_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_BOUND_ARGS_H_

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::services::bound {

inline base::Result<std::string> Text(const base::json::Array& args, size_t i) {
  if (!args[i].is_string()) return base::Fail(fmt::format("argument {} must be a string", i + 1));
  return args[i].AsString();
}

inline base::Result<int64_t> Int(const base::json::Array& args, size_t i) {
  if (!args[i].is_number() || !args[i].GetInt64())
    return base::Fail(fmt::format("argument {} must be an integer", i + 1));
  return *args[i].GetInt64();
}

inline base::Result<bool> Flag(const base::json::Array& args, size_t i) {
  if (!args[i].is_bool()) return base::Fail(fmt::format("argument {} must be a boolean", i + 1));
  return args[i].AsBool();
}

// A list argument read element by element with `parse` (Value -> Result<T>);
// null stands for the empty list.
template <typename T, typename Parse>
base::Result<std::vector<T>> List(const base::json::Array& args, size_t i, Parse parse) {
  std::vector<T> out;
  if (args[i].is_null()) return out;
  if (!args[i].is_array()) return base::Fail(fmt::format("argument {} must be an array", i + 1));
  for (const base::json::Value& v : args[i].AsArray()) {
    ASSIGN_OR_RETURN(T item, parse(v));
    out.push_back(std::move(item));
  }
  return out;
}

// null for success, else the error.
inline base::Result<base::json::Value> Done(const base::Status& status) {
  if (!status.has_value()) return base::Fail(status.error());
  return base::json::Value(nullptr);
}

}  // namespace desktop::services::bound

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_BOUND_ARGS_H_
