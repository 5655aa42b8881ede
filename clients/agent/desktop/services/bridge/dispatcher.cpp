#include "clients/agent/desktop/services/bridge/dispatcher.h"

#include <fmt/format.h>

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

void Dispatcher::Register(std::string service, std::string method, size_t arity, Method fn) {
  std::lock_guard lock(mu_);
  methods_[{std::move(service), std::move(method)}] = Entry{arity, std::move(fn)};
}

base::Result<std::string> Dispatcher::Dispatch(std::string_view service, std::string_view method,
                                               std::string_view args_json) const {
  Entry entry;
  {
    std::lock_guard lock(mu_);
    auto it = methods_.find(std::make_pair(std::string(service), std::string(method)));
    if (it == methods_.end())
      return base::Fail(fmt::format("unknown method {}.{}", service, method));
    entry = it->second;
  }
  Array args;
  if (!args_json.empty()) {
    auto parsed = base::json::Parse(args_json);
    if (!parsed.has_value() || !parsed->is_array())
      return base::Fail(fmt::format("{}.{}: arguments must be a JSON array", service, method));
    args = parsed->AsArray();
  }
  if (args.size() != entry.arity)
    return base::Fail(fmt::format("{}.{}: expected {} arguments, got {}", service, method,
                                  entry.arity, args.size()));
  ASSIGN_OR_RETURN(Value reply, entry.fn(args));
  return base::json::Write(reply);
}

std::vector<std::string> Dispatcher::Methods() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [key, entry] : methods_) out.push_back(key.first + "." + key.second);
  return out;
}

}  // namespace desktop::services
