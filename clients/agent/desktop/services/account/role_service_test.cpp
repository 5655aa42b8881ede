/*
 * Runs RoleService and its dispatcher binding against a local fixture platform, with a real hub
 * and a real tool sync. RoleFixture wires the parts: Platform answers by bearer token, the clock
 * moves only through Advance, the hooks leave notes and the emitter records events. The table test
 * walks one refresh through throttling, failure and announcement; the others hold a reply or stall
 * a worker to fix the order of overlapping calls, or check sign-in, sign-out and the settings
 * file. Probe counts are the usual proof that a refresh did or did not run.
 */
#include "clients/agent/desktop/services/account/role_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/owner_only.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"
#include "clients/agent/desktop/services/account/discovery_service.h"
#include "clients/agent/desktop/services/account/masked_token.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/testing/settings_env.h"
#include "engine/provider/openai/test_events.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::RecordedRequest;
using base::testing::Reply;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What the fixture platform knows of one account, by its token.
struct Account {
  std::vector<std::string> slugs;
  std::vector<std::string> tools;  // what its tool endpoint lists
  bool probe_fails = false;        // the profile read answers 500
};

// Executes to its own name, which is enough here because the tests look at which tools are
// registered.
class StubTool : public tools::BaseTool {
 public:
  explicit StubTool(std::string name) : BaseTool(std::move(name), "stub", "{}") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return Name();
  }
};

// The platform the role refresh talks to: the account API ("/api/v1/...",
// envelope replies) and the tool endpoint ("/api/mcp", JSON-RPC), both
// answering by the bearer token. A token can be held: its profile reply waits
// until the test releases it.
class Platform {
 public:
  // Replies that depend on the account go through handlers run for each request, so a test can
  // change an account between two refreshes; registration and code sending have fixed replies.
  Platform() {
    server_.Handle("/api/v1/user", [this](const RecordedRequest& r) { return Profile(r); });
    server_.Handle("/api/mcp", [this](const RecordedRequest& r) { return Mcp(r); });
    server_.Handle("/api/v1/cli/login", [this](const RecordedRequest& r) { return SignIn(r); });
    server_.On("/api/v1/register", Reply::Json(R"({"code":0,"message":"ok","data":null})"));
    server_.On("/api/v1/cli/verification/send-code", Reply::Json(R"({"code":0})"));
  }

  void Set(const std::string& token, Account account) {
    std::lock_guard lock(mu_);
    accounts_[token] = std::move(account);
  }
  // Sign-in of `username` hands out `token`.
  void User(const std::string& username, const std::string& token, bool is_admin = false) {
    std::lock_guard lock(mu_);
    users_[username] = {token, is_admin};
  }
  // One token can be held at a time; a second Hold replaces the first. The held request is still
  // recorded on arrival, which is what WaitForProbes relies on.
  void Hold(const std::string& token) {
    std::lock_guard lock(mu_);
    held_ = token;
  }
  void Release() {
    std::lock_guard lock(mu_);
    held_.clear();
    cv_.notify_all();
  }
  // An empty token counts the probes of every account, while a given one is matched on the exact
  // bearer header.
  size_t Probes(const std::string& token = "") const {
    size_t n = 0;
    for (const auto& r : server_.requests("/api/v1/user"))
      n += token.empty() || r.Header("Authorization") == "Bearer " + token;
    return n;
  }
  // Polls for up to 2000 times 5 ms, 10 s in all, then reports the final count, so a probe that
  // does not arrive fails the test rather than hanging it.
  bool WaitForProbes(size_t n) const {
    for (int i = 0; i < 2000 && Probes() < n; ++i) std::this_thread::sleep_for(5ms);
    return Probes() >= n;
  }
  std::string Url() const { return server_.Url(); }
  base::testing::TestServer& server() { return server_; }

 private:
  // The prefix "Bearer " is 7 characters, so "Bearer tok-a" gives "tok-a"; any other header gives
  // an empty token.
  static std::string Token(const RecordedRequest& r) {
    std::string auth = r.Header("Authorization");
    return auth.starts_with("Bearer ") ? auth.substr(7) : "";
  }
  // Returns a copy, so a reply can be built without mu_ while a test replaces the account.
  std::optional<Account> Find(const std::string& token) {
    std::lock_guard lock(mu_);
    auto it = accounts_.find(token);
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
  }

  Reply Profile(const RecordedRequest& r) {
    std::string token = Token(r);
    {
      // Waits for the hold before reading the account, so the reply shows the account as it is at
      // release. mu_ is given up with the block, as Find locks it again.
      std::unique_lock lock(mu_);
      // The 30 s limit lets a test that fails before Release still end, since its std::async
      // future waits for the call in its destructor.
      cv_.wait_for(lock, 30s, [&] { return held_ != token; });
    }
    std::optional<Account> account = Find(token);
    if (!account) return Reply::Json(R"({"code":401,"message":"unauthorized"})", 401);
    if (account->probe_fails) return Reply::Text("upstream down", 500);
    base::json::Array roles;
    for (const auto& s : account->slugs)
      roles.push_back(base::json::Value::MakeObject({{"slug", s}}));
    return Reply::Json(base::json::Write(base::json::Value::MakeObject(
        {{"code", 0},
         {"message", "ok"},
         {"data", base::json::Value::MakeObject(
                      {{"username", "u"}, {"roles", base::json::Value(roles)}})}})));
  }

  // An unknown token gets an empty tool list, not an error, and methods other than initialize and
  // tools/list get a JSON-RPC error. Holds do not apply here.
  Reply Mcp(const RecordedRequest& r) {
    std::string method = tools::mcp::testing::MethodOf(r);
    if (method == "initialize")
      return Reply::Json(tools::mcp::testing::ResultBody(tools::mcp::testing::kInitializeResult));
    if (method != "tools/list")
      return Reply::Json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})");
    std::optional<Account> account = Find(Token(r));
    base::json::Array listed;
    if (account)
      for (const auto& t : account->tools)
        listed.push_back(base::json::Value::MakeObject({{"name", t}}));
    return Reply::Json(tools::mcp::testing::ResultBody(
        base::json::Write(base::json::Value::MakeObject({{"tools", base::json::Value(listed)}}))));
  }

  // An unknown username is refused in the envelope, with code 1; the password is not looked at. On
  // success the email is built from the username.
  Reply SignIn(const RecordedRequest& r) {
    auto body = base::json::Parse(r.body).value();
    std::lock_guard lock(mu_);
    auto it = users_.find(body.Find("username")->AsString());
    if (it == users_.end()) return Reply::Json(R"({"code":1,"message":"用户名或密码错误"})");
    return Reply::Json(base::json::Write(base::json::Value::MakeObject(
        {{"code", 0},
         {"data", base::json::Value::MakeObject({{"token", it->second.first},
                                                 {"expiresAt", "2027-01-01T00:00:00Z"},
                                                 {"username", it->first},
                                                 {"email", it->first + "@example.org"},
                                                 {"isAdmin", it->second.second}})}})));
  }

  base::testing::TestServer server_;
  mutable std::mutex mu_;  // guards accounts_, users_, held_
  std::condition_variable cv_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::pair<std::string, bool>> users_;
  std::string held_;
};

// The platform tools the program knows, for the sync: a small stand-in for
// the full table.
const std::vector<std::string> kKnownTools = {"class_list", "homework_list", "question_search",
                                              "role_list"};

// A hub, its role service with the real platform tool sync over the fixture
// platform, a manual clock and counted nudge-loop hooks.
class RoleFixture {
 public:
  // Builds the hub first, since RoleService keeps a reference to it, and binds the service last,
  // so Call reaches the same object as roles_.
  RoleFixture() {
    AgentServiceOptions hub_options;
    hub_options.data_dir = [this]() -> base::Result<fs::path> { return data_.path(); };
    hub_options.close_wait = 300ms;
    hub_ = std::make_unique<AgentService>(std::move(hub_options));
    hub_->SetEmitter(emitter_);
    RoleServiceHooks hooks;
    hooks.sync_system_tools = [this](const std::string& url, const std::string& token) {
      tools::mcp::BuiltinTools builtin;
      // The sync gets fresh stubs for the known names on each call, and what it reports as added
      // or removed decides the lists in the event.
      for (const auto& name : kKnownTools) builtin[name] = std::make_shared<StubTool>(name);
      auto client = tools::mcp::NewClient(url, token);
      auto synced = tools::mcp::SyncSystemTools(base::Context::Background(), *client,
                                                *hub_->registry(), builtin);
      if (!synced.has_value()) return ToolSyncLists{};
      return ToolSyncLists{synced->added, synced->removed};
    };
    hooks.start_nudge_loop = [this] { Note("start-loop"); };
    hooks.stop_nudge_loop = [this] { Note("stop-loop"); };
    hooks.forget_platform_client = [this] { Note("forget-client"); };
    hooks.disconnect_external_mcp = [this] { Note("disconnect-external"); };
    RoleServiceOptions options;
    options.env = testing::SettingsEnv(data_.path());
    // Starts at 1000 h and moves only by Advance, so the 60 s window can be tested without
    // sleeping.
    options.now = [this] {
      return std::chrono::steady_clock::time_point(1000h) + std::chrono::seconds(clock_.load());
    };
    roles_ = std::make_unique<RoleService>(*hub_, std::move(hooks), std::move(options));
    RegisterRoleService(dispatcher_, *roles_);
  }

  void Advance(std::chrono::seconds by) { clock_ += by.count(); }
  void Note(const std::string& what) {
    std::lock_guard lock(notes_mu_);
    notes_.push_back(what);
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(notes_mu_);
    return notes_;
  }
  std::vector<std::string> ToolNames() {
    std::vector<std::string> out;
    for (const auto& t : hub_->registry()->GetAll()) out.push_back(t->Name());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> RoleEvents() {
    std::vector<std::string> out;
    for (const auto& e : emitter_->events())
      if (e.name == kRoleChangedEvent) out.push_back(e.Json());
    return out;
  }
  // Goes through the dispatcher, so arguments and results are checked as JSON text: a string comes
  // back quoted, and a call without a result as null.
  base::Result<std::string> Call(std::string_view method, std::string_view args) {
    return dispatcher_.Dispatch("AgentService", method, args);
  }

  // Declared before the services, whose background refreshes use them.
  Platform platform_;
  base::testing::ScopedTempDir data_;
  std::shared_ptr<testing::RecordingEmitter> emitter_ =
      std::make_shared<testing::RecordingEmitter>();
  std::atomic<int64_t> clock_{0};
  std::mutex notes_mu_;  // guards notes_
  std::vector<std::string> notes_;
  // Members are destroyed in reverse: dispatcher_, whose lambdas point at the service, then
  // roles_, which waits for its workers while hub_ still exists, then hub_.
  std::unique_ptr<AgentService> hub_;
  std::unique_ptr<RoleService> roles_;
  Dispatcher dispatcher_;
};

// Each case optionally probes once to set a known state, then changes the account and the time and
// runs one refresh. It checks whether a request went out, the resulting role and the exact event.
TEST(RoleRefreshTest, Table) {
  const Account kTeacher{{"Teacher"}, {"class_list", "question_search"}};
  const Account kStudent{{"student"}, {"question_search"}};
  const Account kAdmin{{"Teacher", "super_admin"}, {"question_search", "role_list"}};
  // A failed profile read with a working tool endpoint: the sync still adds question_search while
  // the role has to come from the fallback or the earlier probe.
  const Account kDown{{}, {"question_search"}, true};
  // Same role, one tool less: shows that a tool change alone is enough for an announcement after
  // the first probe.
  Account teacher_fewer_tools = kTeacher;
  teacher_fewer_tools.tools = {"question_search"};

  struct Case {
    const char* name;
    std::optional<Account> prior;  // probed first (forced, "startup"); none: never probed
    Account account;               // what the platform answers now
    const char* reason;
    bool forced;
    bool admin_hint;
    bool stored_admin;  // is_admin in the settings file
    std::chrono::seconds elapsed;
    bool want_probe;
    const char* want_role;
    const char* want_event;  // the role:changed payload, "" for none
  };
  // The window is 60 s, so the cases use 59 s for a skip and 61 s for a probe. In the last case
  // the earlier failed probe had already added question_search, so only class_list is reported as
  // added.
  const std::vector<Case> cases = {
      {"a teacher's first probe announces the role and its tools", std::nullopt, kTeacher,
       "startup", true, false, false, 0s, true, "teacher",
       R"({"role":"teacher","roles":["Teacher"],"added":["class_list","question_search"],)"
       R"("removed":null,"reason":"startup"})"},
      {"a student's first probe is silent although tools were added", std::nullopt, kStudent,
       "startup", true, false, false, 0s, true, "student", ""},
      {"administrator slugs win over teacher", std::nullopt, kAdmin, "startup", true, false, false,
       0s, true, "admin",
       R"({"role":"admin","roles":["Teacher","super_admin"],"added":["question_search",)"
       R"("role_list"],"removed":null,"reason":"startup"})"},
      {"a failed first probe at sign-in as administrator gives admin", std::nullopt, kDown, "login",
       true, true, false, 0s, true, "admin", ""},
      {"a failed first probe at start-up reads is_admin", std::nullopt, kDown, "startup", true,
       false, true, 0s, true, "admin", ""},
      {"a failed first probe without any hint gives student", std::nullopt, kDown, "startup", true,
       false, false, 0s, true, "student", ""},
      {"presence within a minute of a probe is skipped", kTeacher, kAdmin, "presence", false, false,
       false, 30s, false, "teacher", ""},
      {"after-run within a minute of a probe is skipped", kTeacher, kAdmin, "after-run", false,
       false, false, 59s, false, "teacher", ""},
      {"presence after a minute probes; nothing changed, nothing said", kTeacher, kTeacher,
       "presence", false, false, false, 61s, true, "teacher", ""},
      {"a manual refresh always probes and reports a changed tool list", kTeacher,
       teacher_fewer_tools, "manual", true, false, false, 0s, true, "teacher",
       R"({"role":"teacher","roles":["Teacher"],"added":null,"removed":["class_list"],)"
       R"("reason":"manual"})"},
      {"a role change after the first probe is announced", kStudent, kAdmin, "after-run", false,
       false, false, 120s, true, "admin",
       R"({"role":"admin","roles":["Teacher","super_admin"],"added":["role_list"],)"
       R"("removed":null,"reason":"after-run"})"},
      {"a probe failing after a success keeps the role", kTeacher, kDown, "after-run", false, false,
       true, 61s, true, "teacher", ""},
      {"a failed probe is stamped too: presence 30 s later waits", kDown, kTeacher, "presence",
       false, false, false, 30s, false, "student", ""},
      {"and a manual refresh at that moment probes", kDown, kTeacher, "manual", true, false, false,
       30s, true, "teacher",
       R"({"role":"teacher","roles":["Teacher"],"added":["class_list"],"removed":null,)"
       R"("reason":"manual"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case, since probe stamp, role and registry would carry over.
    RoleFixture f;
    if (c.stored_admin) f.data_.Write("config.json", R"({"is_admin":true})");
    // Set on the hub directly: this stores the token without starting a refresh, so the case
    // controls each probe.
    f.hub_->SetBackendCredentials(f.platform_.Url(), "tok");
    if (c.prior) {
      f.platform_.Set("tok", *c.prior);
      (void)f.roles_->RefreshSurface("startup", true, false);
    }
    f.platform_.Set("tok", c.account);
    f.emitter_->Clear();
    f.Advance(c.elapsed);
    // Counted after the preparing probe; the check below uses the difference, 1 or 0.
    size_t probes = f.platform_.Probes();
    RefreshOutcome out = f.roles_->RefreshSurface(c.reason, c.forced, c.admin_hint);
    EXPECT_EQ(f.platform_.Probes() - probes, c.want_probe ? 1u : 0u);
    EXPECT_EQ(out.role.String(), c.want_role);
    EXPECT_EQ(f.roles_->GetRole(), c.want_role);
    // The changed flag and the event go together: a case with no expected event also expects
    // changed to be false.
    EXPECT_EQ(out.changed, std::string(c.want_event) != "");
    if (std::string(c.want_event).empty()) {
      EXPECT_THAT(f.RoleEvents(), IsEmpty());
    } else {
      EXPECT_THAT(f.RoleEvents(), ElementsAre(c.want_event));
    }
  }
}

// A refresh while signed out must leave no stamp; otherwise the presence refresh on the same
// frozen clock would fall inside the 60 s window and skip.
TEST(RoleRefreshTest, WithoutATokenNothingIsProbedOrStamped) {
  RoleFixture f;
  f.platform_.Set("tok", {{"teacher"}, {}});
  EXPECT_EQ(f.Call("RefreshRole", "[]").value(), R"("student")");
  EXPECT_EQ(f.platform_.Probes(), 0u);
  EXPECT_FALSE(f.roles_->HasProbed());
  EXPECT_THAT(f.roles_->GetRoles(), IsEmpty());
  // A presence refresh right after still probes once credentials exist.
  f.hub_->SetBackendCredentials(f.platform_.Url(), "tok");
  EXPECT_EQ(f.Call("NoteUserPresent", "[]").value(), "null");
  f.roles_->WaitForBackground();
  EXPECT_EQ(f.platform_.Probes(), 1u);
  EXPECT_EQ(f.roles_->GetRole(), "teacher");
  EXPECT_THAT(f.roles_->GetRoles(), ElementsAre("teacher"));
  // One note: the signed-out refresh returned before SetRole, and the teacher probe stopped the
  // loop once.
  EXPECT_THAT(f.Notes(), ElementsAre("stop-loop")) << "a teacher has no study coach";
}

TEST(RoleRefreshTest, TwoRefreshesOfOneEpochProbeOnce) {
  RoleFixture f;
  f.platform_.Set("tok", {{"teacher"}, {"class_list"}});
  f.hub_->SetBackendCredentials(f.platform_.Url(), "tok");
  // Held so that the first refresh keeps the slot while the second one is made.
  f.platform_.Hold("tok");
  auto first = std::async(std::launch::async, [&] { return f.roles_->RefreshRole(); });
  // A probe on the wire proves that the first refresh owns the slot; without this wait the second
  // call might claim it.
  ASSERT_TRUE(f.platform_.WaitForProbes(1));
  // Forced as well, same credentials: it returns the known state at once.
  EXPECT_EQ(f.roles_->RefreshRole(), "student");
  f.platform_.Release();
  EXPECT_EQ(first.get(), "teacher");
  EXPECT_EQ(f.platform_.Probes(), 1u);
  EXPECT_EQ(f.RoleEvents().size(), 1u);
}

// Traces a switch from A to B while A's probe hangs. Logout raises the epoch, B's login raises it
// again and waits for the slot. On release A finds its epoch old and returns before its tool sync,
// and B then probes.
TEST(RoleRefreshTest, AStaleProbeNeverLandsOnTheNextAccount) {
  RoleFixture f;
  f.platform_.Set("tok-a", {{"student"}, {"class_list", "homework_list"}});
  f.platform_.Set("tok-b", {{"teacher"}, {"question_search"}});
  f.platform_.User("bea", "tok-b");
  // AutoInitMCP gets the mask from the page, and this stored token takes its place.
  f.data_.Write("config.json", R"({"auth_token":"tok-a"})");
  f.platform_.Hold("tok-a");
  // Start-up for account A; its profile reply is held back.
  auto startup = std::async(std::launch::async, [&] {
    return f.Call("AutoInitMCP", fmt::format(R"(["{}","{}"])", f.platform_.Url(), kMaskedToken));
  });
  ASSERT_TRUE(f.platform_.WaitForProbes(1));
  EXPECT_EQ(f.platform_.Probes("tok-a"), 1u) << "the mask is replaced by the stored token";
  // Returns although A's probe is still hanging, because that refresh holds the slot but not
  // apply_mu_ during the request.
  f.Call("Logout", "[]").value();
  auto login = std::async(std::launch::async, [&] {
    return f.Call("Login", fmt::format(R"(["{}","bea","pw"])", f.platform_.Url()));
  });
  // B is signed in (its refresh waits for A's to end); now A's reply comes.
  for (int i = 0; i < 2000 && f.hub_->Credentials().token != "tok-b"; ++i)
    std::this_thread::sleep_for(5ms);
  // The token is stored before the refresh starts, so seeing it shows the sign-in is past
  // StoreCredentials when A's reply is let go.
  ASSERT_EQ(f.hub_->Credentials().token, "tok-b");
  f.platform_.Release();
  ASSERT_THAT(startup.get(), IsOk());
  auto signed_in = login.get();
  ASSERT_THAT(signed_in, IsOk());

  EXPECT_EQ(f.platform_.Probes("tok-b"), 1u) << "B's sign-in probed after A's refresh ended";
  EXPECT_EQ(f.roles_->GetRole(), "teacher");
  EXPECT_THAT(f.roles_->GetRoles(), ElementsAre("teacher"));
  // A's class_list and homework_list are missing since the first epoch check stopped its sync.
  EXPECT_THAT(f.ToolNames(), ElementsAre("question_search"));
  // One event in total: A's refresh was dropped, and Logout changes the role without announcing
  // it.
  EXPECT_THAT(f.RoleEvents(),
              ElementsAre(R"({"role":"teacher","roles":["teacher"],"added":["question_search"],)"
                          R"("removed":null,"reason":"login"})"));
  auto reply = base::json::Parse(*signed_in).value();
  EXPECT_EQ(reply.Find("role")->AsString(), "teacher");
  EXPECT_EQ(base::json::Write(*reply.Find("roles")), R"(["teacher"])");
  EXPECT_THAT(f.Notes(), Not(::testing::Contains("start-loop")))
      << "A's student role never started the study coach";
}

// Follows the token through the reply, the settings file, the hub and the platform requests. The
// mask may appear in what the page sees, the real token in the other three.
TEST(SignInTest, SecretsStayInTheHost) {
  RoleFixture f;
  f.platform_.Set("tok-9d2e-real", {{"Teacher"}, {"class_list"}});
  f.platform_.User("ana", "tok-9d2e-real", true);
  // The two unrelated keys show that Login edits the settings record rather than replacing it.
  f.data_.Write("config.json", R"({"secret_key":"5ec2e7","lang":"en"})");
  auto reply = f.Call("Login", fmt::format(R"(["{}","ana","pw"])", f.platform_.Url()));
  ASSERT_THAT(reply, IsOk());
  EXPECT_THAT(*reply, Not(HasSubstr("tok-9d2e-real")));
  // The doubled braces are fmt's escapes for literal ones. roles carries the slugs as sent, role
  // the lower-case name derived from them.
  EXPECT_EQ(*reply, fmt::format(R"({{"token":"{}","expiresAt":"2027-01-01T00:00:00Z",)"
                                R"("username":"ana","email":"ana@example.org","roles":["Teacher"],)"
                                R"("role":"teacher","isAdmin":true}})",
                                kMaskedToken));
  auto file = base::json::Parse(f.data_.Read("config.json")).value();
  EXPECT_EQ(file.Find("auth_token")->AsString(), "tok-9d2e-real");
  EXPECT_EQ(file.Find("server_url")->AsString(), f.platform_.Url());
  EXPECT_EQ(file.Find("secret_key")->AsString(), "5ec2e7");
  EXPECT_EQ(file.Find("lang")->AsString(), "en");
  EXPECT_EQ(file.Find("username")->AsString(), "ana");
  EXPECT_EQ(f.hub_->Credentials().token, "tok-9d2e-real");

  // The page hands the mask back at start-up: the stored token is used.
  f.hub_->SetBackendCredentials("", "");
  ASSERT_TRUE(f.Call("SetBackendCredentials",
                     fmt::format(R"(["{}","{}"])", f.platform_.Url(), kMaskedToken))
                  .has_value());
  // The hub was emptied just above, so this token can have come only from the settings file, by
  // way of the mask.
  EXPECT_EQ(f.hub_->Credentials().token, "tok-9d2e-real");
  size_t before = f.platform_.Probes("tok-9d2e-real");
  ASSERT_TRUE(f.Call("AutoInitMCP", fmt::format(R"(["{}","{}"])", f.platform_.Url(), kMaskedToken))
                  .has_value());
  EXPECT_EQ(f.platform_.Probes("tok-9d2e-real"), before + 1);
  EXPECT_EQ(f.platform_.Probes(kMaskedToken), 0u);
  for (const auto& r : f.platform_.server().requests("/api/mcp"))
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-9d2e-real");
}

TEST(SignInTest, AccountCallsReachThePlatformAsSent) {
  RoleFixture f;
  ASSERT_TRUE(f.Call("Register", fmt::format(R"(["{}","li","li@example.org","s3cret!","4821"])",
                                             f.platform_.Url()))
                  .has_value());
  auto sent = f.platform_.server().requests("/api/v1/register");
  ASSERT_EQ(sent.size(), 1u);
  // The page gives the password once and it arrives in both password fields.
  EXPECT_EQ(sent[0].body, R"({"username":"li","email":"li@example.org","password":"s3cret!",)"
                          R"("passwordConfirm":"s3cret!","verificationCode":"4821"})");
  ASSERT_TRUE(
      f.Call("SendVerificationCode", fmt::format(R"(["{}","li@example.org"])", f.platform_.Url()))
          .has_value());
  EXPECT_EQ(f.platform_.server().requests("/api/v1/cli/verification/send-code")[0].body,
            R"({"email":"li@example.org"})");

  // A refused sign-in is the platform's message and stores nothing.
  auto refused = f.Call("Login", fmt::format(R"(["{}","nobody","pw"])", f.platform_.Url()));
  // Code 1 in the envelope becomes an error with the platform's own text, returned before Login
  // saves anything, so neither token nor file exists.
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "用户名或密码错误");
  EXPECT_EQ(f.hub_->Credentials().token, "");
  EXPECT_FALSE(fs::exists(f.data_.Path("config.json")));
}

TEST(SignInTest, LogoutUndoesTheSignIn) {
  RoleFixture f;
  f.platform_.Set("tok", {{"admin"}, {"role_list"}});
  // Signs in without the administrator flag, so the admin role checked below can come only from
  // the slug.
  f.platform_.User("root", "tok");
  ASSERT_TRUE(f.Call("Login", fmt::format(R"(["{}","root","pw"])", f.platform_.Url())).has_value());
  // Two tools the registry keeps on Clear and one it drops, to show that sign-out empties it but
  // for these two.
  f.hub_->registry()->Register(std::make_shared<StubTool>(tools::kAskFollowupQuestion));
  f.hub_->registry()->Register(std::make_shared<StubTool>(tools::kAttemptCompletion));
  f.hub_->registry()->Register(std::make_shared<StubTool>("read"));
  ASSERT_EQ(f.roles_->GetRole(), "admin");
  std::string file_before = f.data_.Read("config.json");
  // Sign-in also leaves notes, so the sign-out's own are those after this index.
  size_t notes = f.Notes().size();

  ASSERT_EQ(f.Call("Logout", "[]").value(), "null");
  std::vector<std::string> all = f.Notes();
  std::vector<std::string> after(all.begin() + static_cast<long>(notes), all.end());
  // One stop-loop: Logout calls the hook itself, and SetRole with student does not call it again.
  EXPECT_THAT(after, ElementsAre("stop-loop", "forget-client", "disconnect-external"));
  EXPECT_EQ(f.roles_->GetRole(), "student");
  EXPECT_THAT(f.roles_->GetRoles(), IsEmpty());
  EXPECT_FALSE(f.roles_->HasProbed());
  EXPECT_THAT(f.ToolNames(), ElementsAre("ask_followup_question", "attempt_completion"));
  EXPECT_EQ(f.hub_->Credentials().server_url, "");
  EXPECT_EQ(f.hub_->Credentials().token, "");
  EXPECT_EQ(f.data_.Read("config.json"), file_before) << "the page clears the file itself";
  size_t probes = f.platform_.Probes();
  EXPECT_EQ(f.roles_->RefreshRole(), "student");
  EXPECT_EQ(f.platform_.Probes(), probes);
}

// A streamed chat reply in three parts: the text, an empty delta with the finish reason stop, and
// the end marker. Quote escapes the text for JSON.
Reply Answer(const std::string& text) {
  Reply r = Reply::EventStream();
  r.Data(engine::provider::openai::DeltaEvent(
      fmt::format(R"({{"content":{}}})", base::json::Quote(text))));
  r.Data(engine::provider::openai::DeltaEvent("{}", R"("stop")"));
  r.Data("[DONE]");
  return r;
}

TEST(SignInTest, AfterARunTheRoleIsRefreshedAndLogoutDoesNotWaitForAStalledWorker) {
  // On the heap so that the end of the test can choose the order: the model server goes first,
  // which frees the worker, then the fixture.
  auto f = std::make_unique<RoleFixture>();
  // The chat reply streams; the memory worker's extraction call never gets
  // an answer.
  auto model = std::make_unique<base::testing::TestServer>();
  model->Handle("/v1/chat/completions", [](const RecordedRequest& r) {
    // The chat asks for a stream and the extraction does not, so this field tells the two requests
    // apart on one address.
    if (r.body.find("\"stream\":true") != std::string::npos) return Answer("ok");
    return Reply().WithholdHeaders();
  });
  f->data_.Write("settings.json", R"({"defaultProvider":"local","defaultModel":"m1"})");
  f->data_.Write("models.json",
                 R"({"providers":{"local":{"baseUrl":")" + model->Url("/v1") +
                     R"(","api":"openai","apiKey":"sk-local","models":[{"id":"m1"}]}}})");
  ProviderBundleOptions bundle;
  bundle.data_dir = [dir = f->data_.path()]() -> base::Result<fs::path> { return dir; };
  bundle.policies = agent::PoliciesFor("127.0.0.1");
  f->hub_->SetProviderFactory(MakeProviderBundleFactory(bundle));
  auto memory_engine = memory::NewEngineAt(f->data_.Path("memory"));
  ASSERT_THAT(memory_engine, IsOk());
  f->hub_->SetMemoryEngine(*memory_engine);
  f->platform_.Set("tok", {{"teacher"}, {"class_list"}});
  f->hub_->SetBackendCredentials(f->platform_.Url(), "tok");
  f->hub_->SetAfterRunHook(f->roles_->AfterRunHook());

  ASSERT_THAT(f->hub_->SendMessageIn("sess_c", "I study at Riverside High.").error, IsOk());
  f->roles_->WaitForBackground();
  EXPECT_EQ(f->platform_.Probes(), 1u);
  EXPECT_THAT(f->RoleEvents(),
              ElementsAre(R"({"role":"teacher","roles":["teacher"],"added":["class_list"],)"
                          R"("removed":null,"reason":"after-run"})"));
  ASSERT_NE(f->hub_->AgentFor("sess_c"), nullptr);
  EXPECT_EQ(f->hub_->AgentFor("sess_c")->Role().String(), "teacher")
      << "the new role reaches the idle session agent";
  // The first request is the chat, the second the extraction that gets no answer; sign-out must
  // not begin before the worker is stalled.
  ASSERT_TRUE(model->WaitForRequests(2, 10s)) << "the extraction request is out";

  // On another thread so the 60 s limit can be checked; the hub's close_wait in this fixture is
  // 300 ms.
  auto logout = std::async(std::launch::async, [&] { f->roles_->Logout(); });
  ASSERT_EQ(logout.wait_for(60s), std::future_status::ready)
      << "sign-out waits for a stalled memory worker only as long as its bound";
  EXPECT_EQ(f->hub_->AgentFor("sess_c"), nullptr);
  EXPECT_EQ(f->roles_->GetRole(), "student");
  model.reset();  // the hanging request fails; the worker's drain ends
  f.reset();
  (void)(*memory_engine)->Close();
}

// Sixteen threads with three switches each, 48 in all, race with the settings update Login makes.
// A read and write that were not one step could lose a tool name or the token.
TEST(SignInTest, SwitchesDuringASignInAreAllKept) {
  RoleFixture f;
  f.platform_.Set("tok-z", {{"student"}, {"question_search"}});
  f.platform_.User("zoe", "tok-z");
  const std::string secret(64, 'c');
  f.data_.Write("config.json", R"({"secret_key":")" + secret + R"("})");
  DiscoveryOptions options;
  options.env = testing::SettingsEnv(f.data_.path());
  DiscoveryService discovery(*f.hub_, std::move(options));

  std::vector<std::string> names;
  // Gives tool_00 to tool_15, each owned by one thread, so the final state of a name depends on
  // that thread's order alone.
  for (int i = 0; i < 16; ++i) names.push_back(fmt::format("tool_{:02}", i));
  std::atomic<bool> go{false};
  std::vector<std::thread> switchers;
  for (const std::string& name : names) {
    switchers.emplace_back([&, name] {
      while (!go.load()) std::this_thread::yield();
      // Off, on, off: each name ends switched off.
      EXPECT_THAT(discovery.SetToolEnabled(name, false), IsOk());
      EXPECT_THAT(discovery.SetToolEnabled(name, true), IsOk());
      EXPECT_THAT(discovery.SetToolEnabled(name, false), IsOk());
    });
  }
  // Threads spin until this point, so that their writes overlap the sign-in just below.
  go = true;
  auto login = f.roles_->Login(f.platform_.Url(), "zoe", "pw");
  // Joined before the assertion: an early return with joinable threads would end the process.
  for (auto& t : switchers) t.join();
  ASSERT_THAT(login, IsOk());

  auto file = base::json::Parse(f.data_.Read("config.json")).value();
  std::vector<std::string> stored;
  for (const auto& v : file.Find("disabled_tools")->AsArray()) stored.push_back(v.AsString());
  EXPECT_THAT(stored, ::testing::UnorderedElementsAreArray(names));
  EXPECT_EQ(file.Find("secret_key")->AsString(), secret);
  EXPECT_EQ(file.Find("auth_token")->AsString(), "tok-z");
  EXPECT_THAT(f.hub_->DisabledSnapshot().first, ::testing::UnorderedElementsAreArray(names));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(f.data_.Path("config.json")));
}

}  // namespace
}  // namespace desktop::services
