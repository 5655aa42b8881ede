// The bound-call dispatcher: the page-reachable methods of the hub's
// services, registered by name. The window layer hands it a service name, a
// method name and the positional arguments as a JSON array, and gets back the
// method's result as JSON text or the error's text. A method with two results
// replies with both in a JSON array; one without a result replies null.
// Host-side methods (SetApp and the like) are never registered.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_DISPATCHER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_DISPATCHER_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::services {

class Dispatcher {
 public:
  using Method = std::function<base::Result<base::json::Value>(const base::json::Array& args)>;

  void Register(std::string service, std::string method, size_t arity, Method fn);
  // The reply as compact JSON text, or the error whose text goes to the page.
  base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                     std::string_view args_json) const;
  // "Service.Method" of every registered method, sorted.
  std::vector<std::string> Methods() const;

 private:
  struct Entry {
    size_t arity;
    Method fn;
  };
  mutable std::mutex mu_;  // guards methods_
  std::map<std::pair<std::string, std::string>, Entry, std::less<>> methods_;
};

inline constexpr char kAgentServiceName[] = "AgentService";
inline constexpr char kChatHistoryServiceName[] = "ChatHistoryService";

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_DISPATCHER_H_
