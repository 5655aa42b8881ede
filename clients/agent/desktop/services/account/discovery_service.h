// DiscoveryService: what the settings pages ask the hub about the program
// itself: provider kinds, the model catalog, skills with their switches, the
// external command-line tools and their installation, and tool switches.
// The switches are stored in the settings file and handed to the hub's
// disabled lists, which every session agent reads at the start of a turn.
//
// RunShellCommand runs any command line the caller gives; it is for the
// host's own use and is never bound for the page.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_DISCOVERY_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_DISCOVERY_SERVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/internal/deps/manager.h"
#include "clients/agent/desktop/internal/skills/skills.h"
#include "engine/catalog/catalog.h"
#include "engine/shell/run.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

inline constexpr std::chrono::seconds kInstallDeadline{660};

struct DiscoveryOptions {
  config::Environment env = config::Environment::System();
  // The skill folders; the process's when null.
  std::shared_ptr<skills::Folders> skills;
  // The external tools; the process's manager when null.
  std::shared_ptr<deps::Manager> deps;
  std::chrono::milliseconds install_deadline = kInstallDeadline;
};

class DiscoveryService {
 public:
  explicit DiscoveryService(AgentService& hub, DiscoveryOptions options = {});

  // The registered provider protocols ("openai", "anthropic"), registering
  // the engine's defaults first.
  std::vector<std::string> GetProviderKinds();
  std::vector<engine::catalog::Vendor> GetModelCatalog();
  // The skills of both folders in their order, without those the current
  // role may not use, each enabled unless switched off.
  std::vector<skills::SkillInfo> GetSkills();
  // Fail with "skill name is required" / "tool name is required" for a blank
  // name, "load config: ..." or "save config: ..." when the settings file
  // cannot be read or written (the hub's lists are then left as they were).
  base::Status SetSkillEnabled(std::string_view name, bool enabled);
  base::Status SetToolEnabled(std::string_view name, bool enabled);
  // The user's skill folder, "" when the data folder cannot be had.
  std::string GetSkillsDir();
  std::vector<deps::Status> GetDependencies();
  // Runs the tool's installers under the install deadline; any failure comes
  // back as a result with success false and the error's text as output.
  deps::InstallResult InstallDependency(std::string_view id);
  // Refreshes the search path, then runs `command` unchanged in `folder`
  // (the current folder when empty) with the runner's bounds on
  // `timeout_seconds`. Fails only for a blank command ("command is required").
  base::Result<engine::shell::Result> RunShellCommand(std::string_view command,
                                                      std::string_view folder,
                                                      int64_t timeout_seconds);

 private:
  // `kind` "tool" works on disabled_tools, anything else on disabled_skills.
  base::Status SetDisabled(std::string_view kind, const std::string& name, bool disable);
  skills::Folders& Skills();
  deps::Manager& Deps();

  AgentService& hub_;
  DiscoveryOptions options_;
  std::mutex switch_mu_;  // serialises the switches' file writes and hand-overs
};

// Binds the page's discovery, switch and install calls under "AgentService".
void RegisterDiscoveryService(Dispatcher& dispatcher, DiscoveryService& service);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_DISCOVERY_SERVICE_H_
