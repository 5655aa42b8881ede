/*
 * Checks provider bundles against a loopback HTTP server. The fixture writes provider settings
 * into a temporary folder, the tests build bundles from them, and SessionHeaderOf sends a request
 * and reads the headers the server recorded. The tests cover the resolved settings, the session
 * header and the errors that come back.
 */
#include "clients/agent/desktop/services/chat/provider_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One assistant choice with a finish reason, which is enough for CreateMessage to succeed.
constexpr char kReply[] =
    R"({"choices":[{"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})";

// A data folder whose provider settings name a custom provider on the
// loopback server.
class ProviderBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base URL written below ends in /v1, and the client adds the rest of this path.
    server_.On("/v1/chat/completions", base::testing::Reply::Json(kReply));
    std::ofstream(dir_.path() / "settings.json")
        << R"({"defaultProvider":"local","defaultModel":"m1"})";
    std::ofstream(dir_.path() / "models.json")
        << R"({"providers":{"local":{"baseUrl":")" << server_.Url("/v1")
        << R"(","api":"openai","apiKey":"sk-local","models":[{"id":"m1","contextWindow":64000}]}}})";
    options_.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    // Matches the loopback server's host, so requests carry the session header unless a test
    // replaces the policies.
    options_.policies = agent::PoliciesFor("127.0.0.1");
  }

  std::string SessionHeaderOf(const ProviderBundle& bundle) {
    engine::provider::MessageRequest request;
    request.messages.push_back({.role = "user", .content = "hi"});
    auto reply = bundle.provider->CreateMessage(base::Context::Background(), request);
    EXPECT_THAT(reply, IsOk());
    // CreateMessage has returned by now, so the last recorded request is the one just sent. The
    // two checks below run on each call, so they hold for the test without a session header too.
    auto last = server_.requests().back();
    EXPECT_EQ(last.Header("User-Agent"), agent::kUserAgent);
    EXPECT_EQ(last.Header("Authorization"), "Bearer sk-local");
    return last.Header(agent::kSessionHeader);
  }

  base::testing::ScopedTempDir dir_{"zk-bundle"};
  base::testing::TestServer server_;
  ProviderBundleOptions options_;
};

TEST_F(ProviderBundleTest, BundleCarriesResolvedSettingsAndAStableSessionId) {
  auto first = NewProviderBundle(options_);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(first->window, 64000);
  EXPECT_EQ(first->base_url, server_.Url("/v1"));
  EXPECT_EQ(first->api_key, "sk-local");
  ASSERT_NE(first->image_grants, nullptr);
  std::string id = SessionHeaderOf(*first);
  EXPECT_EQ(id, first->state->Current());
  EXPECT_EQ(SessionHeaderOf(*first), id) << "stable for the bundle's life";

  // Handing over the first bundle's grants must keep the same set, compared by pointer below,
  // while the session id changes.
  auto second = MakeProviderBundleFactory(options_)(first->image_grants);
  ASSERT_THAT(second, IsOk());
  EXPECT_NE(SessionHeaderOf(*second), id) << "a new bundle, a new session";
  EXPECT_EQ(second->image_grants, first->image_grants) << "grants carried over";
}

TEST_F(ProviderBundleTest, OtherAddressesGetNoSessionHeader) {
  options_.policies = agent::PoliciesFor("gateway.invalid");
  auto bundle = NewProviderBundle(options_);
  ASSERT_THAT(bundle, IsOk());
  EXPECT_EQ(SessionHeaderOf(*bundle), "");
}

TEST_F(ProviderBundleTest, SettingsErrorsComeBack) {
  // Opening the stream truncates the fixture's file. models.json lists only "local", so the
  // default provider "nowhere" cannot be resolved.
  std::ofstream(dir_.path() / "settings.json") << R"({"defaultProvider":"nowhere"})";
  auto bundle = NewProviderBundle(options_);
  ASSERT_THAT(bundle, Not(IsOk()));
  EXPECT_THAT(bundle.error().message(), HasSubstr("config: "));
  // A failure to find the folder comes back word for word, without the "config: " prefix, from
  // both entry points.
  options_.data_dir = []() -> base::Result<fs::path> { return base::Fail("no home"); };
  EXPECT_EQ(NewProviderBundle(options_).error().message(), "no home");
  EXPECT_EQ(OpenLLMConfig(options_).error().message(), "no home");
}

}  // namespace
}  // namespace desktop::services
