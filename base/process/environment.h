// Environment blocks for child processes, and the process's own environment.
//
// Environment is an ordered list of NAME=VALUE entries that a child is started
// with. ChildEnvironment() is what children get by default: the process's
// environment without the variables that carry secrets (the memory secret and
// the model and search providers' keys), so a command the agent runs cannot
// read or leak them.
//
// The process's own variables are read and replaced through GetEnv and SetEnv,
// which share one lock with the snapshots taken here: a refresh of PATH on one
// thread and a child started on another see either the old or the new value.
#ifndef BASE_PROCESS_ENVIRONMENT_H_
#define BASE_PROCESS_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::process {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  // The process's environment at this moment.
  static Environment Current();

  std::optional<std::string> Get(std::string_view name) const;
  // Replaces the variable or appends it.
  void Set(std::string_view name, std::string_view value);
  void Unset(std::string_view name);
  // Drops every variable for which IsSecretVariable is true.
  void RemoveSecrets();

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The default environment of a child: Current() without secrets.
Environment ChildEnvironment();

// True for the variables a child must not inherit: the program's memory
// secret, any provider key ("..._API_KEY", "..._SECRET_KEY") and the program's
// own key, secret and token variables. Names compare without letter case, as
// they do on Windows.
bool IsSecretVariable(std::string_view name);

// The process's own environment, under the lock that Environment::Current takes.
std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);

}  // namespace base::process

#endif  // BASE_PROCESS_ENVIRONMENT_H_
