// The client against a server built on the TypeScript MCP SDK from npm
// (testdata/sdk_server, pinned by its lockfile and installed by `npm ci` in
// scripts/deps), with the SDK's streamable-HTTP transport and sessions set up
// as its documentation shows, run as a child process on a loopback port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/mcp/client.h"
#include "clients/agent/desktop/internal/tools/mcp/node_server_process.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"
#include "clients/agent/desktop/internal/tools/registry.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Not;
using namespace std::chrono_literals;

// Shared by the tests as the parent context; the cancellation test derives its own cancellable
// context from it, so cancelling there does not touch the other tests.
const base::Context kSdkBackground = base::Context::Background();

// Runs the tests against one server process that the whole suite shares, so state a tool leaves on
// the server can be seen by later tests.
class SdkServerTest : public ::testing::Test {
 protected:
  // Runs once before the first test. A start failure is only stored here, and SetUp turns it into
  // a failure or a skip for each test.
  static void SetUpTestSuite() {
    server_ = new testing::NodeServer(testing::FixtureDir("sdk_server"), "server.mjs", {},
                                      "node_modules/@modelcontextprotocol/sdk/package.json");
    start_error_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // An empty start_error_ means the server came up. Otherwise the test body does not run, since
  // gtest leaves it out after a fatal failure or a skip in SetUp.
  void SetUp() override {
    if (start_error_.empty()) return;
    // CI installs the server's packages (scripts/deps); elsewhere they may be missing.
    if (std::getenv("CI") != nullptr) FAIL() << start_error_;
    GTEST_SKIP() << start_error_ << " (run scripts/deps)";
  }

  // Returns a client of its own on each call, already initialized, so two calls give two separate
  // connections to the same server.
  static std::shared_ptr<Client> Connected() {
    auto client = NewExternalClient(server_->Url(), "");
    // ASSERT_THAT would not compile here, because gtest's fatal assertions return without a value
    // and this function returns the client.
    EXPECT_THAT(client->Initialize(kSdkBackground), IsOk());
    return client;
  }

  // Asks the "status" tool until `done` holds for its answer, for at most ten
  // seconds; returns the last answer.
  static base::json::Value WaitForStatus(
      const std::function<bool(const base::json::Value&)>& done) {
    auto client = Connected();
    base::json::Value status;
    // The steady clock keeps the ten seconds right even when the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = client->CallTool(kSdkBackground, "status", base::json::Value::MakeObject());
      if (text.has_value()) {
        // Text that does not parse becomes a default Value and still reaches `done`, so a
        // predicate has to cope with missing members. A failed call leaves the previous answer in
        // place.
        status = base::json::Parse(*text).value_or(base::json::Value());
        if (done(status)) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Reached on success and on timeout alike, so callers check the returned value themselves.
    return status;
  }

  static testing::NodeServer* server_;
  static std::string start_error_;
};

testing::NodeServer* SdkServerTest::server_ = nullptr;
std::string SdkServerTest::start_error_;

// Calls whose replies come as event streams with notifications, server
// requests and every kind of content: what the model gets of each.
TEST_F(SdkServerTest, ToolCalls) {
  tools::Registry registry;
  ASSERT_THAT(
      DiscoverExternalTools(kSdkBackground, NewExternalClient(server_->Url(), ""), registry),
      IsOk());
  struct Case {
    const char* name;
    const char* tool;
    std::string text;   // what a successful call returns
    std::string error;  // else the error's text
  };
  const Case cases[] = {
      {"log, progress and server requests before the result", "chatty",
       "done; ping answered; test/unknown refused with -32601"},
      {"the tool list changed during the call", "grow", "grew"},
      {"every content item, in order", "several",
       "part one\n[image: image/png, 12.0 KB]\npart two\n[audio: audio/wav, 1000 B]\n"
       "[resource link: a.md, file:///notes/a.md]\n[resource: file:///b.txt]\nembedded text\n"
       "[resource: file:///c.bin, application/octet-stream, 3 B]"},
      {"a tool error with its texts", "fails", "", "bad input: 7\ntry a smaller number"},
  };
  // An empty `error` marks a case that must succeed; otherwise the message has to equal the tool's
  // own texts, joined by a newline and without a prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = registry.Get(c.tool);
    ASSERT_THAT(tool, IsOk());
    auto result = (*tool)->Execute(kSdkBackground, "{}");
    if (c.error.empty()) {
      ASSERT_THAT(result, IsOk());
      EXPECT_EQ(*result, c.text);
    } else {
      ASSERT_THAT(result, Not(IsOk()));
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Six names with two tools a page take three pages, so a client that stopped at the first page
// would return only "chatty" and "grow".
TEST_F(SdkServerTest, EveryPageOfToolsIsRegistered) {
  tools::Registry registry;
  auto names =
      DiscoverExternalTools(kSdkBackground, NewExternalClient(server_->Url(), ""), registry);
  ASSERT_THAT(names, IsOk());
  // Two tools a page; "grown" joins once the "grow" tool ran.
  std::vector<std::string> first_six(names->begin(),
                                     names->begin() + std::min<size_t>(6, names->size()));
  EXPECT_THAT(first_six, ElementsAre("chatty", "grow", "several", "fails", "slow", "status"));

  ASSERT_THAT(Connected()->CallTool(kSdkBackground, "grow", base::json::Value::MakeObject()),
              IsOk());
  // Listed over a different connection from the one that called "grow", so the added tool has to
  // outlive the session that added it. The total is the six tools above plus "grown".
  auto again = Connected()->ListTools(kSdkBackground);
  ASSERT_THAT(again, IsOk());
  ASSERT_EQ(again->size(), 7u);
  EXPECT_EQ(again->back().Find("name")->AsString(), "grown");
}

TEST_F(SdkServerTest, RestartedServerGetsANewSessionAndTheCallIsSentAgain) {
  auto client = Connected();
  ASSERT_THAT(client->CallTool(kSdkBackground, "status", base::json::Value::MakeObject()), IsOk());
  // Kept for comparison with the id after the restart; an empty id here would make the later
  // inequality prove nothing.
  const std::string before = client->session_id();
  ASSERT_FALSE(before.empty());

  server_->Stop();
  // The client keeps the URL it was built with, so its next call arrives only if the new process
  // listens at the same address.
  ASSERT_EQ(server_->Start(), "");
  auto text = client->CallTool(kSdkBackground, "fails", base::json::Value::MakeObject());
  ASSERT_THAT(text, Not(IsOk()));
  // This text comes from the tool itself, so the repeated call got past the session check of the
  // new process and ran.
  EXPECT_EQ(text.error().message(), "bad input: 7\ntry a smaller number");
  EXPECT_NE(client->session_id(), before);
  EXPECT_FALSE(client->session_id().empty());
}

// Cancels a running call from a second thread, then checks both ends: the caller gets kCanceled,
// and the server lists the call's id as cancelled.
TEST_F(SdkServerTest, CancelledCallIsCancelledOnTheServer) {
  auto client = Connected();
  auto [ctx, cancel] = kSdkBackground.WithCancel();
  base::json::Value started;
  // CallTool blocks this thread, so another one has to cancel it. It waits until the server
  // reports a started call, as an earlier cancel could end the call before it was ever sent.
  std::thread canceller([&, cancel = cancel] {
    started = WaitForStatus([](const base::json::Value& s) {
      const base::json::Value* ids = s.Find("started");
      return ids != nullptr && ids->is_array() && !ids->AsArray().empty();
    });
    // Runs after a timed-out wait too, so the "slow" call is cancelled in either case.
    cancel();
  });
  auto result = client->CallTool(ctx, "slow", base::json::Value::MakeObject());
  // Joined before any assertion that can return, because destroying a joinable std::thread ends
  // the program. The join also makes the thread's write to `started` visible here.
  canceller.join();
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_TRUE(result.error().Is(base::ErrorKind::kCanceled)) << result.error().message();

  ASSERT_NE(started.Find("started"), nullptr);
  const base::json::Value id = started.Find("started")->AsArray().back();
  // The server may learn of the cancellation after the client has returned, so its status is
  // polled until this id shows up.
  base::json::Value status = WaitForStatus([&](const base::json::Value& s) {
    const base::json::Value* ids = s.Find("cancelled");
    if (ids == nullptr || !ids->is_array()) return false;
    for (const auto& v : ids->AsArray()) {
      if (v == id) return true;
    }
    return false;
  });
  EXPECT_THAT(status.Find("cancelled")->AsArray(), ::testing::Contains(id));
}

}  // namespace
}  // namespace desktop::tools::mcp
