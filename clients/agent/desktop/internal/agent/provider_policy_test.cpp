/*
 * Checks policy lookup, session ids and the decorator's effect on real requests. The decorator
 * tests run an OpenAI client against a local server and examine the headers that arrive, so they
 * cover both the written configuration and the client's use of it. Text matching the loopback
 * address stands in for a gateway domain.
 */
#include "clients/agent/desktop/internal/agent/provider_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/agent/request_content.h"
#include "engine/provider/openai/openai.h"

namespace desktop::agent {
namespace {

using testing::StartsWith;

// The smallest chat completion used here as a successful answer; the tests look at the request,
// not at this text.
constexpr char kPolicyReply[] =
    R"({"choices":[{"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})";

TEST(PolicyForTest, FirstRowWhoseTextOccursInTheAddressWins) {
  std::vector<PolicyRow> rows = PoliciesFor("gw.example");
  EXPECT_EQ(PolicyFor("https://api.gw.example/v1", rows).session_header, kSessionHeader);
  EXPECT_EQ(PolicyFor("https://api.openai.com/v1", rows).session_header, "");
  EXPECT_FALSE(PolicyFor("https://api.gw.example/v1", rows).no_tool_image_parts);
  EXPECT_TRUE(PoliciesFor("").empty()) << "an empty domain would match every address";
  EXPECT_EQ(ProviderPolicies().size(), 1u);
  EXPECT_EQ(ProviderPolicies()[0].match, GatewayDomain());
}

TEST(NewSessionIDTest, RandomUuidOrTimeFallback) {
  // The fixed 4 and the [89ab] class check the version and variant bits that NewSessionID forces;
  // the remaining digits are free.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string a = NewSessionID();
  std::string b = NewSessionID();
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_NE(a, b);
  // A source that reports failure forces the time-based branch, whose result has digits only after
  // the prefix.
  std::string failed =
      NewSessionID([](std::span<uint8_t>) -> base::Status { return base::Fail("no entropy"); });
  EXPECT_TRUE(std::regex_match(failed, std::regex("session-[0-9]+"))) << failed;
}

TEST(SessionStateTest, SetAndRotate) {
  auto state = NewSessionState("one");
  EXPECT_EQ(state->Current(), "one");
  state->Set("two");
  EXPECT_EQ(state->Current(), "two");
  state->Rotate();
  EXPECT_NE(state->Current(), "two");
}

// Headers as the real OpenAI client sends them to a loopback server.
class DecoratorTest : public ::testing::Test {
 protected:
  // Decorates a fresh configuration, sends the same message `requests` times through one provider
  // and returns the newest recorded request. `requests` must be at least 1, since the result is
  // taken from the back of the list.
  base::testing::RecordedRequest Send(std::vector<PolicyRow> policies,
                                      std::shared_ptr<SessionState> state,
                                      std::map<std::string, std::string> configured = {},
                                      int requests = 1) {
    server_.On("/v1/chat/completions", base::testing::Reply::Json(kPolicyReply));
    engine::provider::ProviderConfig config;
    config.api_key = "k";
    config.base_url = server_.Url("/v1");
    config.headers = std::move(configured);
    // Decoration has to come before the provider is made, because the client is built from the
    // finished configuration.
    NewProviderDecorator({}, std::move(state), ContentRules{}, std::move(policies))(config);
    auto provider = engine::provider::openai::NewOpenAIProvider(config);
    engine::provider::MessageRequest request;
    request.messages.push_back({.role = "user", .content = "hi"});
    for (int i = 0; i < requests; ++i) {
      auto reply = provider->CreateMessage(base::Context::Background(), request);
      // The error is read only when the expectation fails, as the streamed message isn't evaluated
      // otherwise.
      EXPECT_TRUE(reply.has_value()) << reply.error().message();
    }
    return server_.requests().back();
  }

  // One server serves every Send within a test, so its recorded requests add up across calls.
  base::testing::TestServer server_;
};

TEST_F(DecoratorTest, SessionHeaderOnlyForTheGatewayDomain) {
  auto state = NewSessionState("sess-1");
  // Two requests through one provider show that the header is repeated on each, not just sent with
  // the first.
  auto at_gateway = Send(PoliciesFor("127.0.0.1"), state, {}, 2);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header(kSessionHeader), "sess-1");
  EXPECT_EQ(requests[1].Header(kSessionHeader), "sess-1");
  EXPECT_EQ(at_gateway.Header("User-Agent"), kUserAgent);

  // The state is still passed, so the missing header can only come from the policy not matching.
  auto elsewhere = Send(PoliciesFor("gateway.invalid"), state);
  EXPECT_FALSE(elsewhere.HasHeader(kSessionHeader));
  EXPECT_EQ(elsewhere.Header("User-Agent"), kUserAgent);
}

// Doesn't use Send, because the id has to change between two requests of the same provider. A
// client that copied the id when it was built would send "first" twice.
TEST_F(DecoratorTest, IdIsReadAfreshForEveryRequest) {
  auto state = NewSessionState("first");
  server_.On("/v1/chat/completions", base::testing::Reply::Json(kPolicyReply));
  engine::provider::ProviderConfig config;
  config.api_key = "k";
  config.base_url = server_.Url("/v1");
  NewProviderDecorator({}, state, ContentRules{}, PoliciesFor("127.0.0.1"))(config);
  auto provider = engine::provider::openai::NewOpenAIProvider(config);
  engine::provider::MessageRequest request;
  request.messages.push_back({.role = "user", .content = "hi"});
  ASSERT_TRUE(provider->CreateMessage(base::Context::Background(), request).has_value());
  state->Set("second");
  ASSERT_TRUE(provider->CreateMessage(base::Context::Background(), request).has_value());
  auto requests = server_.requests();
  EXPECT_EQ(requests[0].Header(kSessionHeader), "first");
  EXPECT_EQ(requests[1].Header(kSessionHeader), "second");
}

TEST_F(DecoratorTest, ConfiguredUserAgentWins) {
  // The address matches here but the state is null, the opposite case to a state without a
  // matching policy.
  auto sent = Send(PoliciesFor("127.0.0.1"), nullptr, {{"User-Agent", "mine/2"}, {"X-Extra", "1"}});
  EXPECT_EQ(sent.Header("User-Agent"), "mine/2");
  // A count of one shows that the configured value replaced the default instead of being sent
  // beside it.
  EXPECT_EQ(sent.HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(sent.Header("X-Extra"), "1");
  EXPECT_FALSE(sent.HasHeader(kSessionHeader)) << "no state, no session header";
}

}  // namespace
}  // namespace desktop::agent
