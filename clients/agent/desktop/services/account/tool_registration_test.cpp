// The hub's tool registry: local tools, the platform tool sync against a
// loopback tool endpoint, an external MCP server and the page's tool list.
#include "clients/agent/desktop/services/account/tool_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"
#ifndef _WIN32
#include "clients/agent/desktop/internal/tools/mcp/node_server_process.h"
#endif
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/testing/builtin_tool_names.h"

namespace desktop::services {
namespace {

namespace fs = std::filesystem;
using base::testing::IsOk;
using base::testing::Reply;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using tools::mcp::testing::ServeToolList;

constexpr char kToken[] = "tok-SECRET-123";

class LocalTool : public tools::BaseTool {
 public:
  explicit LocalTool(std::string name) : BaseTool(std::move(name), "local", "{}") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return std::string("local");
  }
};

std::string ToolsJson(const std::vector<std::string>& names) {
  base::json::Array list;
  for (const auto& n : names) {
    list.push_back(base::json::Value::MakeObject(
        {{"name", n},
         {"description", "d " + n},
         {"inputSchema", base::json::Value::MakeObject({{"type", "object"}})}}));
  }
  return base::json::Write(base::json::Value(std::move(list)));
}

class ToolRegistrationTest : public ::testing::Test {
 protected:
  ToolRegistrationTest() {
    AgentServiceOptions hub_options;
    hub_options.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    hub_ = std::make_unique<AgentService>(std::move(hub_options));
    ToolRegistrationOptions options;
    options.refresh_path = [this] { ++refreshes_; };
    options.log = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    };
    tools_ = std::make_unique<ToolRegistration>(*hub_, std::move(options));
  }

  tools::Registry& registry() { return *hub_->registry(); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& t : registry().GetAll()) out.push_back(t->Name());
    return out;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  // The endpoint lists `names` at "/api/mcp".
  void ListPlatformTools(const std::vector<std::string>& names) {
    ServeToolList(platform_, "/api/mcp", ToolsJson(names));
  }

  base::testing::ScopedTempDir dir_{"zk-tools"};
  base::testing::TestServer platform_;
  std::unique_ptr<AgentService> hub_;
  std::unique_ptr<ToolRegistration> tools_;
  std::atomic<int> refreshes_{0};
  std::mutex mu_;  // guards log_
  std::vector<std::string> log_;
};

TEST_F(ToolRegistrationTest, BuiltinToolsInPlaceWithTheShellToolWrapped) {
  tools_->RegisterBuiltinTools();
  const std::vector<std::string> want = testing::BuiltinToolNames();
  EXPECT_EQ(Names(), want);

  auto run = registry().Get("run");
  ASSERT_THAT(run, IsOk());
  auto wrapped = std::dynamic_pointer_cast<RefreshEnvTool>(*run);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->Name(), "run");
  EXPECT_EQ(wrapped->InputSchema(), wrapped->inner()->InputSchema());
  auto ran = wrapped->Execute(base::Context::Background(), R"({"command":"echo wrapped-ran"})");
  ASSERT_THAT(ran, IsOk());
  EXPECT_THAT(*ran, HasSubstr("wrapped-ran"));
  EXPECT_EQ(refreshes_.load(), 1);
}

TEST_F(ToolRegistrationTest, SystemBuiltinsAreGuardedAndNew) {
  tools::mcp::BuiltinTools first = tools_->SystemBuiltins();
  tools::mcp::BuiltinTools second = tools_->SystemBuiltins();
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first.contains("homework_upload"));
  EXPECT_FALSE(first.contains("image_upload"));
  for (const auto& [name, tool] : first) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tool->Name(), name);
    EXPECT_NE(std::dynamic_pointer_cast<tools::SchemaGuard>(tool), nullptr);
    EXPECT_NE(second.at(name), tool);
  }
}

TEST_F(ToolRegistrationTest, PlatformSyncFollowsTheEndpointsList) {
  tools_->RegisterBuiltinTools();
  const std::vector<std::string> local = Names();
  hub_->SetBackendCredentials(platform_.Url(), kToken);

  ListPlatformTools({"question_get", "drill_list", "not_a_known_tool"});
  tools::mcp::SyncResult first = tools_->SyncSystemTools(platform_.Url(), kToken);
  EXPECT_THAT(first.added, ElementsAre("drill_list", "question_get"));
  EXPECT_THAT(first.removed, IsEmpty());
  EXPECT_THAT(Names(), Not(Contains("not_a_known_tool")));
  auto drill = registry().Get("drill_list");
  ASSERT_THAT(drill, IsOk());
  const auto requests = platform_.requests("/api/mcp");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().Header("Authorization"), std::string("Bearer ") + kToken);

  // Nothing changed: no change reported and the instances stay.
  tools::mcp::SyncResult again = tools_->SyncSystemTools(platform_.Url(), kToken);
  EXPECT_THAT(again.added, IsEmpty());
  EXPECT_THAT(again.removed, IsEmpty());
  EXPECT_EQ(registry().Get("drill_list").value(), *drill);

  // An account with no platform tools keeps only the local ones.
  ListPlatformTools({});
  tools::mcp::SyncResult none = tools_->SyncSystemTools(platform_.Url(), kToken);
  EXPECT_THAT(none.removed, ElementsAre("drill_list", "question_get"));
  EXPECT_EQ(Names(), local);
  EXPECT_THAT(Names(), Contains("image_upload"));
  EXPECT_THAT(Log(), IsEmpty());
}

TEST_F(ToolRegistrationTest, FailedPlatformSyncChangesNothingAndIsLoggedWithoutToken) {
  ListPlatformTools({"question_get"});
  ASSERT_THAT(tools_->SyncSystemTools(platform_.Url(), kToken).added, ElementsAre("question_get"));

  platform_.On("/api/mcp", Reply::Text("maintenance", 503));
  tools::mcp::SyncResult failed = tools_->SyncSystemTools(platform_.Url(), kToken);
  EXPECT_THAT(failed.added, IsEmpty());
  EXPECT_THAT(failed.removed, IsEmpty());
  EXPECT_THAT(Names(), Contains("question_get"));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_THAT(Log()[0], ::testing::StartsWith("[role] tool probe failed: mcp initialize failed: "));
  EXPECT_THAT(Log()[0], Not(HasSubstr(kToken)));
}

TEST_F(ToolRegistrationTest, ExternalServerNeverTakesALocalName) {
  tools_->RegisterBuiltinTools();
  base::testing::TestServer external;
  ServeToolList(external, "/mcp", ToolsJson({"read", "echo"}));
  const std::string url = external.Url("/mcp") + "//";

  ASSERT_THAT(tools_->InitializeMCP(url, "ext-token"), IsOk());
  ExternalMCPStatus status = tools_->GetExternalMCPStatus();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.server_url, url);  // as given
  EXPECT_THAT(status.tools, ElementsAre("echo"));
  EXPECT_EQ(std::dynamic_pointer_cast<tools::mcp::MCPTool>(registry().Get("read").value()),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<tools::mcp::MCPTool>(registry().Get("echo").value()),
            nullptr);
  EXPECT_EQ(external.requests("/mcp").front().Header("Authorization"), "Bearer ext-token");

  // A failed second connect leaves nothing connected.
  external.On("/mcp", Reply::Text("gone", 500));
  auto failed = tools_->InitializeMCP(url, "ext-token");
  ASSERT_THAT(failed, Not(IsOk()));
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("mcp initialize failed: "));
  status = tools_->GetExternalMCPStatus();
  EXPECT_FALSE(status.connected);
  EXPECT_THAT(status.tools, IsEmpty());
  EXPECT_EQ(base::json::Write(ToJson(status)), R"({"connected":false,"serverUrl":"","tools":[]})");
  EXPECT_THAT(Names(), Not(Contains("echo")));
  EXPECT_THAT(Names(), Contains("read"));
}

TEST_F(ToolRegistrationTest, DisconnectRemovesOnlyTheServersOwnTools) {
  base::testing::TestServer external;
  ServeToolList(external, "/mcp", ToolsJson({"echo", "add"}));
  ASSERT_THAT(tools_->InitializeMCP(external.Url("/mcp"), ""), IsOk());
  EXPECT_THAT(tools_->GetExternalMCPStatus().tools, ElementsAre("echo", "add"));
  // A local tool took one of the names since.
  registry().Register(std::make_shared<LocalTool>("add"));
  EXPECT_THAT(tools_->GetExternalMCPStatus().tools, ElementsAre("echo"));

  tools_->DisconnectExternalMCP();
  EXPECT_THAT(Names(), ElementsAre("add"));
  EXPECT_FALSE(tools_->GetExternalMCPStatus().connected);
}

TEST_F(ToolRegistrationTest, ToolListShowsSwitchedOffToolsAsFalseText) {
  tools_->RegisterBuiltinTools();
  hub_->SetDisabledSets({"grep"}, {});
  Dispatcher d;
  RegisterToolRegistration(d, *tools_);
  auto listed = d.Dispatch("AgentService", "GetToolList", "[]");
  ASSERT_THAT(listed, IsOk());
  EXPECT_THAT(*listed, HasSubstr(R"("name":"grep",)"));
  EXPECT_THAT(*listed, HasSubstr(R"("enabled":"false")"));
  EXPECT_THAT(*listed, HasSubstr(R"("enabled":"true")"));
  std::vector<ToolListEntry> entries = tools_->GetToolList();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e.enabled; }),
            1);

  auto status = d.Dispatch("AgentService", "GetExternalMCPStatus", "[]");
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(*status, R"({"connected":false,"serverUrl":"","tools":[]})");
  EXPECT_THAT(d.Dispatch("AgentService", "DisconnectExternalMCP", "[]"), IsOk());
  EXPECT_THAT(d.Dispatch("AgentService", "InitializeMCP", "[1,\"\"]"), Not(IsOk()));
}

TEST_F(ToolRegistrationTest, RunShellCommand) {
#ifdef _WIN32
  GTEST_SKIP() << "the command is bash syntax, and Wine has no Git Bash";
#endif
  auto blank = tools_->RunShellCommand(" \t ", "", 5);
  ASSERT_THAT(blank, Not(IsOk()));
  EXPECT_EQ(blank.error().message(), "command is required");
  EXPECT_EQ(refreshes_.load(), 0);

  auto ran = tools_->RunShellCommand("printf 'in %s' \"$(basename \"$PWD\")\"; exit 3",
                                     dir_.path().string(), 0);
  ASSERT_THAT(ran, IsOk());
  EXPECT_EQ(ran->stdout_text, "in " + dir_.path().filename().string());
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(refreshes_.load(), 1);
}

#ifndef _WIN32
// The npm reference server as the external server, beside the local tools
// (node does not run in the Windows build's tests).
class ReferenceServerTest : public ToolRegistrationTest {
 protected:
  static void SetUpTestSuite() {
    server_ = tools::mcp::testing::NewReferenceServer();
    start_error_ = server_->Start();
  }
  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (start_error_.empty()) return;
    if (std::getenv("CI") != nullptr) FAIL() << start_error_;
    GTEST_SKIP() << start_error_ << " (run scripts/deps)";
  }

  static tools::mcp::testing::NodeServer* server_;
  static std::string start_error_;
};
tools::mcp::testing::NodeServer* ReferenceServerTest::server_ = nullptr;
std::string ReferenceServerTest::start_error_;

TEST_F(ReferenceServerTest, ConnectListAndDisconnect) {
  tools_->RegisterBuiltinTools();
  const std::vector<std::string> local = Names();
  ASSERT_THAT(tools_->InitializeMCP(server_->Url(), ""), IsOk());
  ExternalMCPStatus status = tools_->GetExternalMCPStatus();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.server_url, server_->Url());
  EXPECT_THAT(status.tools, Contains("echo"));
  std::vector<ToolListEntry> listed = tools_->GetToolList();
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                          [](const ToolListEntry& e) { return e.name == "echo"; }));

  auto echo = registry().Get("echo");
  ASSERT_THAT(echo, IsOk());
  auto said = (*echo)->Execute(base::Context::Background(), R"({"message":"over loopback"})");
  ASSERT_THAT(said, IsOk());
  EXPECT_THAT(*said, HasSubstr("over loopback"));

  tools_->DisconnectExternalMCP();
  EXPECT_EQ(Names(), local);
  EXPECT_FALSE(tools_->GetExternalMCPStatus().connected);
}
#endif

}  // namespace
}  // namespace desktop::services
