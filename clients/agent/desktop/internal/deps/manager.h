// The external command-line tools: which are installed, and installing a
// missing one with the system's package managers or its own verified
// installer script, one method after another until it is detected.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_MANAGER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_MANAGER_H_

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/deps/command_runner.h"
#include "clients/agent/desktop/internal/deps/dependency.h"
#include "clients/agent/desktop/internal/deps/detect.h"
#include "clients/agent/desktop/internal/deps/script_fetcher.h"
#include "clients/agent/desktop/internal/deps/search_path.h"

namespace desktop::deps {

struct Status {
  std::string id;
  std::string name;
  std::string description;
  bool installed = false;
  std::string version;
  std::string hint;
  std::string requires_id;
  std::string methods;  // labels for this system joined with " / ", or "手动"
};

struct InstallResult {
  bool success = false;
  bool installed = false;
  std::string method;  // label of the last method tried
  std::string output;  // the installation log
};

// Keys id, name, description, installed, version, hint, requires, methods;
// version, hint and requires are left out when empty.
base::json::Value ToJson(const Status& status);
// Keys success, installed, method (left out when empty), output.
base::json::Value ToJson(const InstallResult& result);

inline constexpr std::chrono::milliseconds kInstallTimeout = std::chrono::minutes(10);
inline constexpr size_t kMaxLogBytes = 16384;
inline constexpr std::string_view kLogTruncatedLine = "…(output truncated)\n";

// A log longer than kMaxLogBytes keeps only its end behind kLogTruncatedLine;
// the kept end starts at a character boundary.
std::string TruncateLog(std::string log);

// The labels of the methods for `os`, joined with " / "; "手动" when none.
std::string MethodLabels(const Dependency& dep, std::string_view os);

class Manager {
 public:
  struct Options {
    std::string os = CurrentOs();
    std::vector<Dependency> table = Dependencies();
    // Defaults: ProcessRunner, LookPath over the process's PATH, the system's
    // path refresher, HttpsScriptFetcher.
    std::shared_ptr<CommandRunner> runner;
    LookPathFunc look_path;
    std::shared_ptr<PathRefresher> path_refresher;
    std::shared_ptr<ScriptFetcher> fetcher;
    // From the settings: a tool id's installer-script SHA-256 that replaces
    // the pinned one.
    std::map<std::string, std::string> script_sha256;
    // Where verified scripts are written (in a private folder of their own).
    std::filesystem::path temp_dir = std::filesystem::temp_directory_path();
    std::chrono::milliseconds probe_timeout = kProbeTimeout;
    std::chrono::milliseconds install_timeout = kInstallTimeout;
  };

  Manager();
  explicit Manager(Options options);

  std::vector<Status> List();
  // Fails only for an id not in the table ("unknown dependency: <id>").
  base::Result<InstallResult> Install(const base::Context& ctx, std::string_view id);
  void RefreshPath();

 private:
  Detection DetectOne(const Dependency& dep);
  bool Applies(const InstallMethod& method) const;
  // Runs one method; returns the failure text, if any, after logging the
  // command and its output.
  std::optional<std::string> RunMethod(const base::Context& ctx, const Dependency& dep,
                                       const InstallMethod& method, std::string& log);
  std::optional<std::string> RunScript(const base::Context& ctx, const Dependency& dep,
                                       const InstallMethod& method, std::string& log);

  Options options_;
};

// The process's manager with its defaults.
Manager& DefaultManager();
inline std::vector<Status> List() { return DefaultManager().List(); }
inline base::Result<InstallResult> Install(const base::Context& ctx, std::string_view id) {
  return DefaultManager().Install(ctx, id);
}
inline void RefreshPath() { DefaultManager().RefreshPath(); }

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_MANAGER_H_
