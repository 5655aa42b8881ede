// RoleService: who is signed in and what they may use. It keeps the account's
// role slugs and probe bookkeeping (the role itself lives in the hub, which
// every session agent reads), refreshes them from the platform's account API
// at start-up, at sign-in, on request, after every chat turn and whenever the
// user is present, keeps the platform tools in step through the tool-sync
// hook, announces changes with "role:changed", and carries the sign-in calls.
//
// Credentials epoch: every change of the platform credentials (hub's
// SetBackendCredentials, AutoInitMCP, Login, Logout) raises the hub's epoch.
// A refresh notes the epoch it started with and drops its result, before its
// tool sync and again before it applies anything, when the epoch moved on, so
// a probe answered for an account that has signed out never lands on the next
// one. Its check and its apply happen under one lock that every credential
// change here also takes.
//
// The sign-in token never leaves the host: Login stores it in the settings
// file itself and returns it masked; calls given the mask use the stored one.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_ROLE_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_ROLE_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/auth/client.h"
#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/internal/role/role.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

inline constexpr char kRoleChangedEvent[] = "role:changed";
inline constexpr std::chrono::seconds kProbeFreshness{60};

// What a platform tool sync changed in the registry, each list sorted.
struct ToolSyncLists {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

struct RoleServiceHooks {
  // Brings the registry's platform tools in line with what the platform's
  // tool endpoint lists for these credentials; both lists empty on failure
  // (which the hook logs). Unset: no tools are synced.
  std::function<ToolSyncLists(const std::string& server_url, const std::string& token)>
      sync_system_tools;
  // The study coach's loop: started for a student, stopped otherwise and at
  // sign-out.
  std::function<void()> start_nudge_loop;
  std::function<void()> stop_nudge_loop;
  // Sign-out: forget the platform tool-endpoint client, then disconnect the
  // external tool server.
  std::function<void()> forget_platform_client;
  std::function<void()> disconnect_external_mcp;
};

struct RoleServiceOptions {
  config::Environment env = config::Environment::System();
  auth::ClientOptions auth;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The sign-in reply as the page gets it, token masked.
struct LoginReply {
  std::string token;
  std::string expires_at;
  std::string username;
  std::string email;
  std::vector<std::string> roles;
  std::string role;
  bool is_admin = false;
};
// Keys token, expiresAt, username, email, roles (never null), role, isAdmin.
base::json::Value ToJson(const LoginReply& reply);

struct RefreshOutcome {
  role::Role role;
  std::vector<std::string> slugs;
  bool changed = false;
};

class RoleService {
 public:
  RoleService(AgentService& hub, RoleServiceHooks hooks, RoleServiceOptions options = {});
  // Waits for the background refreshes still running.
  ~RoleService();
  RoleService(const RoleService&) = delete;
  RoleService& operator=(const RoleService&) = delete;

  // Bound for the page.
  std::string GetRole();
  std::vector<std::string> GetRoles();
  // Stores the credentials (a masked token: the stored one) and runs the
  // forced "startup" refresh. Reports nothing: a failed probe shows in the
  // log and in the fallback role.
  void AutoInitMCP(const std::string& server_url, const std::string& token);
  void SetBackendCredentials(const std::string& server_url, const std::string& token);
  std::string RefreshRole();
  // Starts a "presence" refresh in the background and returns.
  void NoteUserPresent();
  base::Status SendVerificationCode(const std::string& server_url, const std::string& email);
  base::Status Register(const std::string& server_url, const std::string& username,
                        const std::string& email, const std::string& password,
                        const std::string& code);
  base::Result<LoginReply> Login(const std::string& server_url, const std::string& username,
                                 const std::string& password);
  // Signs out locally; never fails. The settings file is left to the page.
  void Logout();

  // For the hub and the other services.
  RefreshOutcome RefreshSurface(std::string_view reason, bool forced, bool admin_hint);
  // The hook for AgentService::SetAfterRunHook: an "after-run" refresh in the
  // background.
  std::function<void()> AfterRunHook();
  void SetRole(const role::Role& role);
  role::Role FallbackRole(bool admin_hint);
  bool RecentlyProbed() const;
  bool HasProbed() const;
  // Blocks until no background refresh is running (tests, shutdown).
  void WaitForBackground();

 private:
  RefreshOutcome Known() const;
  void StampProbe();
  bool Stale(uint64_t epoch) const;
  // Stores credentials under apply_mu_, so no refresh applies in between.
  void StoreCredentials(const std::string& server_url, const std::string& token);
  void StartInBackground(std::string reason);
  void Emit(const role::Role& role, const std::vector<std::string>& slugs,
            const ToolSyncLists& lists, std::string_view reason);

  AgentService& hub_;
  RoleServiceHooks hooks_;
  RoleServiceOptions options_;

  mutable std::shared_mutex role_mu_;  // guards slugs_, last_probe_, probed_
  std::vector<std::string> slugs_;
  std::chrono::steady_clock::time_point last_probe_{};
  bool probed_ = false;

  // The one running refresh: whether one runs and the credentials epoch it
  // started with. A forced refresh of a newer epoch waits for it to end.
  std::mutex slot_mu_;
  std::condition_variable slot_cv_;
  bool slot_busy_ = false;
  uint64_t slot_epoch_ = 0;

  // Held while a refresh checks its epoch and applies its result, and while
  // credentials are stored here.
  std::mutex apply_mu_;

  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex background_mu_;  // guards background_ and running_
  std::condition_variable background_cv_;
  std::vector<Task> background_;
  size_t running_ = 0;
};

// Binds GetRole, AutoInitMCP, SetBackendCredentials, RefreshRole,
// NoteUserPresent, SendVerificationCode, Register, Login and Logout under
// "AgentService" (replacing the hub's plain SetBackendCredentials).
void RegisterRoleService(Dispatcher& dispatcher, RoleService& service);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_ROLE_SERVICE_H_
