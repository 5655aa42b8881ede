/*
 * Decides the signed-in account's role and keeps role, slugs, platform tools, study loop and page
 * in step with it. RefreshSurface is the core: it claims the single refresh slot, probes the
 * account API and syncs tools with no lock of this class held, then applies the result under
 * apply_mu_ if the credentials epoch is unchanged. Login, AutoInitMCP and RefreshRole run it
 * forced on the caller's thread, while NoteUserPresent and the after-run hook run it unforced on
 * tracked threads. Logout clears credentials before everything else. Locks nest from apply_mu_ to
 * role_mu_, so code holding role_mu_ must not store credentials.
 */
#include "clients/agent/desktop/services/account/role_service.h"

#include <fmt/format.h>

#include <utility>

#include "base/log/log.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/account/masked_token.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

using bound::Done;
using bound::Text;

Value TextList(const std::vector<std::string>& texts, bool empty_as_null) {
  if (texts.empty() && empty_as_null) return Value(nullptr);
  Array out;
  for (const std::string& t : texts) out.emplace_back(t);
  return Value(std::move(out));
}

}  // namespace

Value ToJson(const LoginReply& reply) {
  return Value::MakeObject({{"token", reply.token},
                            {"expiresAt", reply.expires_at},
                            {"username", reply.username},
                            {"email", reply.email},
                            {"roles", TextList(reply.roles, false)},
                            {"role", reply.role},
                            {"isAdmin", reply.is_admin}});
}

RoleService::RoleService(AgentService& hub, RoleServiceHooks hooks, RoleServiceOptions options)
    : hub_(hub), hooks_(std::move(hooks)), options_(std::move(options)) {}

RoleService::~RoleService() {
  WaitForBackground();
  std::vector<Task> tasks;
  {
    std::lock_guard lock(background_mu_);
    tasks = std::move(background_);
  }
  // A std::thread destroyed while joinable ends the process, so finished workers still need this
  // join; they are joined outside the lock they take as their last step.
  for (Task& t : tasks) t.thread.join();
}

// ---- State -----------------------------------------------------------------

std::string RoleService::GetRole() { return hub_.CurrentRole().String(); }

std::vector<std::string> RoleService::GetRoles() {
  std::shared_lock lock(role_mu_);
  return slugs_;
}

bool RoleService::RecentlyProbed() const {
  std::shared_lock lock(role_mu_);
  // Fresh means strictly less than 60 s: 59 s after the stamp skips an unforced refresh, 60 s does
  // not. probed_ is needed since last_probe_ starts as the clock's zero point.
  return probed_ && options_.now() - last_probe_ < kProbeFreshness;
}

bool RoleService::HasProbed() const {
  std::shared_lock lock(role_mu_);
  return probed_;
}

void RoleService::StampProbe() {
  std::unique_lock lock(role_mu_);
  probed_ = true;
  last_probe_ = options_.now();
}

RefreshOutcome RoleService::Known() const {
  RefreshOutcome out;
  out.role = hub_.CurrentRole();
  std::shared_lock lock(role_mu_);
  out.slugs = slugs_;
  return out;
}

bool RoleService::Stale(uint64_t epoch) const { return hub_.Credentials().epoch != epoch; }

// Normalizes first, so the comparison and the stored text use one form. Agents are updated only on
// a change, after role_mu_ is released; an agent that refuses the role is logged and the rest
// still get it.
void RoleService::SetRole(const role::Role& role) {
  role::Role next = role::Normalize(role.text());
  bool changed = false;
  {
    std::unique_lock lock(role_mu_);
    // Compare and store sit under one exclusive lock, so two concurrent callers cannot both count
    // the same change.
    changed = !(hub_.CurrentRole() == next);
    hub_.SetRole(next.text());
  }
  if (!(next == role::kStudent) && hooks_.stop_nudge_loop) hooks_.stop_nudge_loop();
  if (!changed) return;
  for (const auto& agent : hub_.Agents()) {
    if (base::Status applied = agent->SetRole(next); !applied.has_value())
      base::log::Infof("apply role {}: {}", next.text(), applied.error().message());
  }
}

role::Role RoleService::FallbackRole(bool admin_hint) {
  if (admin_hint) return role::kAdmin;
  base::Result<config::Config> stored = config::Load(options_.env);
  if (stored.has_value() && stored->is_admin) return role::kAdmin;
  return role::kStudent;
}

void RoleService::Emit(const role::Role& role, const std::vector<std::string>& slugs,
                       const ToolSyncLists& lists, std::string_view reason) {
  hub_.Emit(kRoleChangedEvent, Value::MakeObject({{"role", role.String()},
                                                  {"roles", TextList(slugs, true)},
                                                  {"added", TextList(lists.added, true)},
                                                  {"removed", TextList(lists.removed, true)},
                                                  {"reason", std::string(reason)}}));
}

// ---- Refresh ---------------------------------------------------------------

RefreshOutcome RoleService::RefreshSurface(std::string_view reason, bool forced, bool admin_hint) {
  if (!forced && RecentlyProbed()) return Known();
  {
    // Noted before the slot is contended: with slot_epoch_ 4, a forced caller at epoch 4 returns
    // the known state, one at epoch 5 waits.
    uint64_t epoch = hub_.Credentials().epoch;
    std::unique_lock lock(slot_mu_);
    while (slot_busy_) {
      // Only a forced refresh for newer credentials waits: the running one
      // answers for an account that is gone, and this one must still probe.
      if (!forced || slot_epoch_ >= epoch) {
        lock.unlock();
        return Known();
      }
      slot_cv_.wait(lock);
    }
    slot_busy_ = true;
    slot_epoch_ = epoch;
  }
  struct Release {
    RoleService* self;
    ~Release() {
      // Runs on each return path below. Being declared before the apply lock, it is destroyed
      // after it, so this refresh has let go of apply_mu_ by the time a waiter wakes.
      std::lock_guard lock(self->slot_mu_);
      self->slot_busy_ = false;
      self->slot_cv_.notify_all();
    }
  } release{this};

  // Checked again with the slot held, because another refresh may have stamped its probe between
  // the first check and the claim.
  if (!forced && RecentlyProbed()) return Known();
  BackendCredentials creds = hub_.Credentials();
  // Signed out: no request and no stamp, so the first refresh after a sign-in is not held back by
  // the 60 s window. The slugs stay empty.
  if (creds.token.empty()) {
    RefreshOutcome out;
    out.role = hub_.CurrentRole();
    return out;
  }
  {
    // The slot now answers for the credentials actually probed.
    std::lock_guard lock(slot_mu_);
    slot_epoch_ = creds.epoch;
  }

  auth::Client client = auth::NewClient(creds.server_url, options_.auth);
  client.SetToken(creds.token);
  base::Result<std::vector<std::string>> probed = client.Roles();
  if (!probed.has_value())
    base::log::Infof("[role] profile probe failed ({}): {}", reason, probed.error().message());

  // The probe ran unlocked, so the account may have changed meanwhile; leaving here keeps the old
  // account's tools out of the registry.
  if (Stale(creds.epoch)) return Known();
  ToolSyncLists lists;
  // A failed probe does not stop the sync. It runs before apply_mu_ is taken, so that a sign-out
  // need not wait for it.
  if (hooks_.sync_system_tools) lists = hooks_.sync_system_tools(creds.server_url, creds.token);

  std::lock_guard apply(apply_mu_);
  if (Stale(creds.epoch)) {
    // Sign-out may have cleared the registry while the sync ran: what it
    // added for the old account must not stay.
    for (const std::string& name : lists.added) hub_.registry()->Remove(name);
    return Known();
  }
  // A failure keeps the role and slugs of an earlier probe and guesses a role only when none was
  // stamped. Stamping the failure too makes unforced refreshes wait out the 60 s. Tool changes
  // made by the sync stay but are not announced.
  if (!probed.has_value()) {
    if (!HasProbed()) SetRole(FallbackRole(admin_hint));
    StampProbe();
    return Known();
  }
  role::Role next = role::FromSlugs(*probed);
  // Both values are taken before SetRole and StampProbe overwrite them; the change test below
  // needs the state from before.
  role::Role prior = hub_.CurrentRole();
  bool had_probed = HasProbed();
  {
    // The lock ends with this block: SetRole takes role_mu_ itself, and a shared_mutex must not be
    // locked twice by one thread.
    std::unique_lock lock(role_mu_);
    slugs_ = *probed;
  }
  SetRole(next);
  StampProbe();
  // Called after each successful student probe, even if the role was student before, so the hook
  // can be called repeatedly.
  if (next == role::kStudent && hooks_.start_nudge_loop) hooks_.start_nudge_loop();
  // Tools count once a probe has been stamped. A first probe that keeps the default student role
  // and adds question_search is thus silent, while a later one losing class_list is announced.
  bool changed =
      !(next == prior) || (had_probed && (!lists.added.empty() || !lists.removed.empty()));
  if (changed) Emit(next, *probed, lists, reason);
  return {next, std::move(*probed), changed};
}

// Finished threads are collected on the next start. done is set under background_mu_ as the
// worker's last locked step, so a task seen as done here no longer needs the lock and joining it
// while holding the lock cannot deadlock.
void RoleService::StartInBackground(std::string reason) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::vector<Task> finished;
  std::lock_guard lock(background_mu_);
  for (auto it = background_.begin(); it != background_.end();) {
    if (it->done->load()) {
      finished.push_back(std::move(*it));
      it = background_.erase(it);
    } else {
      ++it;
    }
  }
  for (Task& t : finished) t.thread.join();
  ++running_;
  background_.push_back(Task{std::thread([this, reason = std::move(reason), done] {
                               (void)RefreshSurface(reason, false, false);
                               std::lock_guard l(background_mu_);
                               --running_;
                               done->store(true);
                               background_cv_.notify_all();
                             }),
                             done});
}

void RoleService::WaitForBackground() {
  std::unique_lock lock(background_mu_);
  background_cv_.wait(lock, [this] { return running_ == 0; });
}

std::function<void()> RoleService::AfterRunHook() {
  // The returned function holds a bare this, so it must not be called once the service is
  // destroyed.
  return [this] { StartInBackground("after-run"); };
}

// ---- Bound calls -----------------------------------------------------------

void RoleService::StoreCredentials(const std::string& server_url, const std::string& token) {
  // A credential change lands either before a refresh's epoch check or after its whole apply. The
  // mutex is not recursive: the loop hooks that run inside an apply must not come back here.
  std::lock_guard apply(apply_mu_);
  hub_.SetBackendCredentials(server_url, token);
}

void RoleService::SetBackendCredentials(const std::string& server_url, const std::string& token) {
  StoreCredentials(server_url, UnmaskToken(token, options_.env));
}

void RoleService::AutoInitMCP(const std::string& server_url, const std::string& token) {
  StoreCredentials(server_url, UnmaskToken(token, options_.env));
  (void)RefreshSurface("startup", true, false);
}

std::string RoleService::RefreshRole() {
  return RefreshSurface("manual", true, false).role.String();
}

void RoleService::NoteUserPresent() { StartInBackground("presence"); }

base::Status RoleService::SendVerificationCode(const std::string& server_url,
                                               const std::string& email) {
  return auth::NewClient(server_url, options_.auth).SendCode(email);
}

base::Status RoleService::Register(const std::string& server_url, const std::string& username,
                                   const std::string& email, const std::string& password,
                                   const std::string& code) {
  return auth::NewClient(server_url, options_.auth)
      .Register(username, email, password, password, code);
}

base::Result<LoginReply> RoleService::Login(const std::string& server_url,
                                            const std::string& username,
                                            const std::string& password) {
  // A refused sign-in returns here, before the settings or the hub are touched.
  ASSIGN_OR_RETURN(auth::LoginResult signed_in,
                   auth::NewClient(server_url, options_.auth).CLILogin(username, password));
  // The page only ever sees the mask, so the token is kept here.
  base::Result<config::Config> saved = config::Update(
      [&](config::Config& record) -> base::Status {
        record.server_url = server_url;
        record.auth_token = signed_in.token;
        record.username = signed_in.username;
        record.email = signed_in.email;
        record.is_admin = signed_in.is_admin;
        return base::Ok();
      },
      options_.env);
  if (!saved.has_value())
    base::log::Warnf("login: save sign-in to settings: {}", saved.error().message());
  StoreCredentials(server_url, signed_in.token);
  RefreshOutcome refreshed = RefreshSurface("login", true, signed_in.is_admin);
  LoginReply reply;
  reply.token = MaskToken(signed_in.token);
  reply.expires_at = signed_in.expires_at;
  reply.username = signed_in.username;
  reply.email = signed_in.email;
  reply.roles = std::move(refreshed.slugs);
  reply.role = refreshed.role.String();
  reply.is_admin = signed_in.is_admin;
  return reply;
}

void RoleService::Logout() {
  // Forgetting the credentials first raises the epoch: a refresh still
  // running for this account drops its result, and no tool can reach the
  // platform with the old token while the rest is undone.
  StoreCredentials("", "");
  if (hooks_.stop_nudge_loop) hooks_.stop_nudge_loop();
  if (hooks_.forget_platform_client) hooks_.forget_platform_client();
  if (hooks_.disconnect_external_mcp) hooks_.disconnect_external_mcp();
  hub_.registry()->Clear();
  hub_.CloseAllAgents();
  SetRole(role::kStudent);
  // Taken after SetRole, which locks role_mu_ itself. Resetting probed_ makes the next account's
  // probe a first one again, with the fallback role on failure.
  std::unique_lock lock(role_mu_);
  slugs_.clear();
  probed_ = false;
  last_probe_ = {};
}

// ---- Binding ---------------------------------------------------------------

namespace {}  // namespace

// The lambdas keep a reference to the service, so it must outlive the dispatcher's calls. Each
// number is the argument count; a bad argument returns its error before the service is called.
void RegisterRoleService(Dispatcher& d, RoleService& s) {
  const std::string n = kAgentServiceName;
  d.Register(n, "GetRole", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetRole()); });
  d.Register(n, "RefreshRole", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.RefreshRole()); });
  d.Register(n, "NoteUserPresent", 0, [&s](const Array&) -> base::Result<Value> {
    s.NoteUserPresent();
    return Value(nullptr);
  });
  d.Register(n, "AutoInitMCP", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string url, Text(a, 0));
    ASSIGN_OR_RETURN(std::string token, Text(a, 1));
    s.AutoInitMCP(url, token);
    return Value(nullptr);
  });
  d.Register(n, "SetBackendCredentials", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string url, Text(a, 0));
    ASSIGN_OR_RETURN(std::string token, Text(a, 1));
    s.SetBackendCredentials(url, token);
    return Value(nullptr);
  });
  d.Register(n, "SendVerificationCode", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string url, Text(a, 0));
    ASSIGN_OR_RETURN(std::string email, Text(a, 1));
    return Done(s.SendVerificationCode(url, email));
  });
  d.Register(n, "Register", 5, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string url, Text(a, 0));
    ASSIGN_OR_RETURN(std::string username, Text(a, 1));
    ASSIGN_OR_RETURN(std::string email, Text(a, 2));
    ASSIGN_OR_RETURN(std::string password, Text(a, 3));
    ASSIGN_OR_RETURN(std::string code, Text(a, 4));
    return Done(s.Register(url, username, email, password, code));
  });
  d.Register(n, "Login", 3, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string url, Text(a, 0));
    ASSIGN_OR_RETURN(std::string username, Text(a, 1));
    ASSIGN_OR_RETURN(std::string password, Text(a, 2));
    ASSIGN_OR_RETURN(LoginReply reply, s.Login(url, username, password));
    return ToJson(reply);
  });
  d.Register(n, "Logout", 0, [&s](const Array&) -> base::Result<Value> {
    s.Logout();
    return Value(nullptr);
  });
}

}  // namespace desktop::services
