/*
 * Joins the settings file, the hub, the skill folders and the external tool manager into the
 * answers and actions the settings pages need. A switch goes to the settings file first and
 * reaches the hub only once the save has succeeded, and the skill list then takes its switches
 * from the hub, not from the file. RegisterDiscoveryService puts part of the methods behind JSON
 * calls; its lambdas hold the service by reference, so the service must outlive any dispatch to
 * them.
 */
#include "clients/agent/desktop/services/account/discovery_service.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/context/context.h"
#include "base/json/value.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "engine/provider/defaults/defaults.h"
#include "engine/provider/registry.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

DiscoveryService::DiscoveryService(AgentService& hub, DiscoveryOptions options)
    : hub_(hub), options_(std::move(options)) {}

// Without folders in the options, one function-local object is built on first use and shared by
// every service in the process that lacks its own.
skills::Folders& DiscoveryService::Skills() {
  if (options_.skills) return *options_.skills;
  static skills::Folders folders;
  return folders;
}

deps::Manager& DiscoveryService::Deps() {
  return options_.deps ? *options_.deps : deps::DefaultManager();
}

std::vector<std::string> DiscoveryService::GetProviderKinds() {
  engine::provider::defaults::InitDefaultRegistry();
  return engine::provider::DefaultRegistry().List();
}

std::vector<engine::catalog::Vendor> DiscoveryService::GetModelCatalog() {
  return engine::catalog::Vendors();
}

std::vector<skills::SkillInfo> DiscoveryService::GetSkills() {
  std::vector<skills::SkillInfo> listed = Skills().List();
  // The snapshot is a pair, tools first and skills second. The names are copied into a set so that
  // each listed skill is looked up there instead of by a scan of the list.
  std::vector<std::string> disabled = hub_.DisabledSnapshot().second;
  std::set<std::string> off(disabled.begin(), disabled.end());
  role::Role role = hub_.CurrentRole();
  std::vector<skills::SkillInfo> out;
  for (skills::SkillInfo& info : listed) {
    // A denied skill is dropped from the list altogether, while one that is merely switched off
    // stays in it with enabled false, so the page can still offer to switch it on.
    if (role.DeniesSkill(info.name)) continue;
    info.enabled = !off.contains(info.name);
    out.push_back(std::move(info));
  }
  return out;
}

base::Status DiscoveryService::SetSkillEnabled(std::string_view name, bool enabled) {
  std::string trimmed(base::text::TrimSpace(name));
  if (trimmed.empty()) return base::Fail("skill name is required");
  // The stored lists name what is off, so the flag is inverted: enabled true becomes disable
  // false, which only removes the name.
  return SetDisabled("skill", trimmed, !enabled);
}

base::Status DiscoveryService::SetToolEnabled(std::string_view name, bool enabled) {
  std::string trimmed(base::text::TrimSpace(name));
  if (trimmed.empty()) return base::Fail("tool name is required");
  return SetDisabled("tool", trimmed, !enabled);
}

base::Status DiscoveryService::SetDisabled(std::string_view kind, const std::string& name,
                                           bool disable) {
  // Held through the hand-over too, so that concurrent switches reach the
  // hub in the order they reached the file.
  std::lock_guard lock(switch_mu_);
  // Update reaches the change only after a good load: a failure before it is
  // the load's, one after it the save's.
  bool loaded = false;
  base::Result<config::Config> saved = config::Update(
      [&](config::Config& record) -> base::Status {
        loaded = true;
        std::vector<std::string>& list =
            kind == "tool" ? record.disabled_tools : record.disabled_skills;
        // Erasing before appending leaves at most one entry per name: with run, grep, run stored,
        // switching run off gives grep, run, and switching it on gives grep.
        std::erase(list, name);
        if (disable) list.push_back(name);
        return base::Ok();
      },
      options_.env);
  if (!saved.has_value()) {
    return base::Fail(
        base::Error::Wrap(loaded ? "save config" : "load config", std::move(saved).error()));
  }
  // Both lists come from the record just saved, so a switch of one kind also brings the hub the
  // file's current list of the other kind.
  hub_.SetDisabledSets(saved->disabled_tools, saved->disabled_skills);
  return base::Ok();
}

std::string DiscoveryService::GetSkillsDir() { return Skills().UserDir(); }

std::vector<deps::Status> DiscoveryService::GetDependencies() { return Deps().List(); }

deps::InstallResult DiscoveryService::InstallDependency(std::string_view id) {
  // The deadline covers the whole Install call, and cancel is called as soon as it returns, ahead
  // of both the failure and the success path.
  auto [ctx, cancel] = base::Context::Background().WithTimeout(options_.install_deadline);
  base::Result<deps::InstallResult> result = Deps().Install(ctx, id);
  cancel();
  if (!result.has_value()) {
    return deps::InstallResult{
        .success = false, .installed = false, .method = "", .output = result.error().message()};
  }
  return std::move(*result);
}

base::Result<engine::shell::Result> DiscoveryService::RunShellCommand(std::string_view command,
                                                                      std::string_view folder,
                                                                      int64_t timeout_seconds) {
  // Trimming only tests for blankness; the command is passed on with its own spaces. A blank one
  // returns before the path is refreshed.
  if (base::text::TrimSpace(command).empty()) return base::Fail("command is required");
  Deps().RefreshPath();
  // The background context sets no deadline here, so the time limit comes from the seconds handed
  // to the runner.
  return engine::shell::Run(base::Context::Background(), command, folder,
                            std::chrono::seconds(timeout_seconds));
}

namespace {

using bound::Done;
using bound::Flag;
using bound::Text;

}  // namespace

// The number in each registration matches the count of arguments its lambda reads. An argument of
// the wrong type returns its error before the service is called. GetModelCatalog is not bound here
// and is reached from C++ only.
void RegisterDiscoveryService(Dispatcher& d, DiscoveryService& s) {
  const std::string n = kAgentServiceName;
  d.Register(n, "GetProviderKinds", 0, [&s](const Array&) -> base::Result<Value> {
    Array out;
    for (std::string& kind : s.GetProviderKinds()) out.emplace_back(std::move(kind));
    return Value(std::move(out));
  });
  d.Register(n, "GetSkills", 0,
             [&s](const Array&) -> base::Result<Value> { return skills::ToJson(s.GetSkills()); });
  d.Register(n, "GetSkillsDir", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetSkillsDir()); });
  d.Register(n, "SetSkillEnabled", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string name, Text(a, 0));
    ASSIGN_OR_RETURN(bool enabled, Flag(a, 1));
    return Done(s.SetSkillEnabled(name, enabled));
  });
  d.Register(n, "SetToolEnabled", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string name, Text(a, 0));
    ASSIGN_OR_RETURN(bool enabled, Flag(a, 1));
    return Done(s.SetToolEnabled(name, enabled));
  });
  d.Register(n, "GetDependencies", 0, [&s](const Array&) -> base::Result<Value> {
    Array out;
    for (const deps::Status& status : s.GetDependencies()) out.push_back(deps::ToJson(status));
    return Value(std::move(out));
  });
  d.Register(n, "InstallDependency", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    // A failed install is still a successful call for the page, which has to look at the success
    // field of the reply.
    return deps::ToJson(s.InstallDependency(id));
  });
}

}  // namespace desktop::services
