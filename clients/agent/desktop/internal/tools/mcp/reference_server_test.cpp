// The client against a real MCP server: the reference server from npm,
// pinned in testdata/reference_server and installed there by `npm ci`
// (scripts/deps), run as a child process on a loopback port for this suite.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/mcp/client.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"
#include "clients/agent/desktop/internal/tools/mcp/node_server_process.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"
#include "clients/agent/desktop/internal/tools/registry.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const base::Context kReferenceBackground = base::Context::Background();
using testing::NodeServer;

class ReferenceServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = testing::NewReferenceServer();
    start_error_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (start_error_.empty()) return;
    // CI installs the server (scripts/deps); elsewhere it may be missing.
    if (std::getenv("CI") != nullptr) FAIL() << start_error_;
    GTEST_SKIP() << start_error_ << " (run scripts/deps)";
  }

  // A client with a session of its own.
  static std::shared_ptr<Client> Connected() {
    auto client = NewExternalClient(server_->Url() + "/", "");
    auto init = client->Initialize(kReferenceBackground);
    EXPECT_THAT(init, IsOk());
    return client;
  }

  static NodeServer* server_;
  static std::string start_error_;
};

NodeServer* ReferenceServerTest::server_ = nullptr;
std::string ReferenceServerTest::start_error_;

TEST_F(ReferenceServerTest, DiscoverRegistersListedToolsInListingOrder) {
  auto listed = Connected()->ListTools(kReferenceBackground);
  ASSERT_THAT(listed, IsOk());
  std::vector<std::string> listed_names;
  for (const auto& tool : *listed) listed_names.push_back(tool.Find("name")->AsString());

  tools::Registry registry;
  auto client = NewExternalClient(server_->Url(), "");
  auto names = DiscoverExternalTools(kReferenceBackground, client, registry);
  ASSERT_THAT(names, IsOk());
  EXPECT_EQ(*names, listed_names);
  EXPECT_THAT(*names, ::testing::Contains("echo"));
  EXPECT_THAT(*names, ::testing::Contains("get-sum"));
  EXPECT_FALSE(client->session_id().empty());

  auto echo = registry.Get("echo");
  ASSERT_THAT(echo, IsOk());
  EXPECT_EQ((*echo)->Description(), "Echoes back the input string");
  auto schema = base::json::Parse((*echo)->InputSchema());
  ASSERT_THAT(schema, IsOk());
  EXPECT_NE(schema->Find("properties")->Find("message"), nullptr);
}

TEST_F(ReferenceServerTest, ExecuteReturnsTheServersTexts) {
  tools::Registry registry;
  ASSERT_THAT(
      DiscoverExternalTools(kReferenceBackground, NewExternalClient(server_->Url(), ""), registry),
      IsOk());
  auto echo = registry.Get("echo");
  auto sum = registry.Get("get-sum");
  ASSERT_TRUE(echo.has_value() && sum.has_value());

  auto echoed = (*echo)->Execute(kReferenceBackground, R"({"message":"héllo \"there\""})");
  ASSERT_THAT(echoed, IsOk());
  EXPECT_EQ(*echoed, "Echo: héllo \"there\"");
  auto summed = (*sum)->Execute(kReferenceBackground, R"({"a":1.5,"b":2})");
  ASSERT_THAT(summed, IsOk());
  EXPECT_EQ(*summed, "The sum of 1.5 and 2 is 3.5.");
}

TEST_F(ReferenceServerTest, ToolFailuresComeBackAsErrorsWithTheServersText) {
  auto client = Connected();
  auto unknown =
      client->CallTool(kReferenceBackground, "no-such-tool", base::json::Value::MakeObject());
  ASSERT_THAT(unknown, Not(IsOk()));
  EXPECT_THAT(unknown.error().message(), HasSubstr("no-such-tool"));
  EXPECT_THAT(unknown.error().message(), HasSubstr("not found"));

  auto tool = NewMCPTool("get-sum", "", "{}", client);
  auto wrong = tool->Execute(kReferenceBackground, R"({"a":"one","b":2})");
  ASSERT_THAT(wrong, Not(IsOk()));
  EXPECT_THAT(wrong.error().message(), HasSubstr("expected number"));
}

TEST_F(ReferenceServerTest, SessionIsRequiredAfterInitialize) {
  auto fresh = NewExternalClient(server_->Url(), "");
  auto skipped =
      fresh->CallTool(kReferenceBackground, "echo", *base::json::Parse(R"({"message":"x"})"));
  ASSERT_THAT(skipped, Not(IsOk()));
  EXPECT_THAT(skipped.error().message(), StartsWith("mcp error -32000: "));

  // Every request after initialize carries the session, so calls succeed.
  auto client = Connected();
  const std::string session = client->session_id();
  ASSERT_FALSE(session.empty());
  for (int i = 0; i < 3; ++i) {
    auto echoed =
        client->CallTool(kReferenceBackground, "echo", *base::json::Parse(R"({"message":"x"})"));
    ASSERT_THAT(echoed, IsOk());
  }
  EXPECT_EQ(client->session_id(), session);
}

TEST_F(ReferenceServerTest, SixteenCallsAtOnceOnOneClient) {
  auto client = Connected();
  constexpr int kCalls = 16;
  std::vector<std::string> results(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      auto text = client->CallTool(kReferenceBackground, "get-sum",
                                   base::json::Value::MakeObject({{"a", i}, {"b", 1000}}));
      results[i] = text.has_value() ? *text : "error: " + text.error().message();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(results[i],
              "The sum of " + std::to_string(i) + " and 1000 is " + std::to_string(i + 1000) + ".");
  }
}

TEST_F(ReferenceServerTest, SyncSystemToolsKeepsOnlyListedBuiltins) {
  class Builtin : public tools::BaseTool {
   public:
    explicit Builtin(std::string name) : BaseTool(std::move(name), "", "{}") {}
    base::Result<std::string> Execute(const base::Context&, std::string_view) override {
      return "";
    }
  };
  tools::Registry registry;
  registry.Register(std::make_shared<Builtin>("not-listed"));
  BuiltinTools builtin{{"echo", std::make_shared<Builtin>("echo")},
                       {"not-listed", std::make_shared<Builtin>("not-listed")}};
  auto synced = SyncSystemTools(kReferenceBackground, *NewExternalClient(server_->Url(), ""),
                                registry, builtin);
  ASSERT_THAT(synced, IsOk());
  EXPECT_THAT(synced->added, ElementsAre("echo"));
  EXPECT_THAT(synced->removed, ElementsAre("not-listed"));
  ASSERT_EQ(registry.GetAll().size(), 1u);
  EXPECT_EQ(registry.GetAll()[0], builtin["echo"]);
}

}  // namespace
}  // namespace desktop::tools::mcp
