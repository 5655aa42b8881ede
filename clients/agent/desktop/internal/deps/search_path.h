// Refreshing the process's executable search path from the system settings,
// so a program installed while the desktop runs is found without a restart.
//
// On Windows the user's and the machine's `Path` values are read from the
// registry with the registry tool and their new folders put in front of PATH.
// The parsing and merging are plain functions, tested on every system with
// captured registry-tool output; elsewhere the refresher does nothing.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SEARCH_PATH_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SEARCH_PATH_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/deps/command_runner.h"

namespace desktop::deps {

class PathRefresher {
 public:
  virtual ~PathRefresher() = default;
  virtual void Refresh() = 0;
};

// Systems other than Windows keep PATH as the process got it.
class NoopPathRefresher : public PathRefresher {
 public:
  void Refresh() override {}
};

using GetEnvFunc = std::function<std::optional<std::string>(const std::string& name)>;

inline constexpr std::string_view kUserEnvironmentKey = "HKCU\\Environment";
inline constexpr std::string_view kMachineEnvironmentKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The value of the first line holding "REG_SZ" (else "REG_EXPAND_SZ") with a
// non-empty text after the type, trimmed; empty when there is none.
std::string ParseRegQueryValue(std::string_view output);

// Replaces each %NAME% by that variable's value; references to unset
// variables stay as they are.
std::string ExpandEnvReferences(std::string_view value, const GetEnvFunc& getenv);

// Drops trailing '\' and '/' and lower-cases, so folders compare as Windows does.
std::string NormalizeDir(std::string_view dir);

// The new PATH: registry entries not yet in `current` (each once, in order),
// then `current`, joined with ';'. Empty when nothing is new.
std::optional<std::string> MergeSearchPath(const std::vector<std::string>& registry_entries,
                                           std::string_view current);

// "<SystemRoot>\System32\reg.exe" when SystemRoot is set and that file
// exists; otherwise "reg", found on the search path.
std::string RegExe(const GetEnvFunc& getenv,
                   const std::function<bool(const std::string&)>& is_file);

class RegistryPathRefresher : public PathRefresher {
 public:
  struct Options {
    CommandRunner* runner = nullptr;  // not owned
    GetEnvFunc getenv;
    std::function<void(const std::string& name, const std::string& value)> setenv;
    std::function<bool(const std::string& path)> is_file;
    std::chrono::milliseconds query_timeout = std::chrono::seconds(5);
  };
  explicit RegistryPathRefresher(Options options) : options_(std::move(options)) {}

  void Refresh() override;

  // The entries of one key's `Path` value, %NAME% references expanded; none
  // when the query fails.
  std::vector<std::string> QueryPath(std::string_view key);

 private:
  Options options_;
  // Serialises refreshes, so two at once do not both prepend the same folders.
  std::mutex mu_;
};

// The refresher for the running system, over the real process and environment.
std::unique_ptr<PathRefresher> MakeSystemPathRefresher(CommandRunner* runner);

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SEARCH_PATH_H_
