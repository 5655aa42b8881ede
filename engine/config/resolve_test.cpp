#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/test_server.h"
#include "engine/config/store.h"
#include "engine/config/test_folder.h"

namespace engine::config {
namespace {

using ::testing::HasSubstr;
using testing::TestFolder;

struct Files {
  std::string settings;
  std::string auth;
  std::string models;
};

std::unique_ptr<Store> StoreWith(const TestFolder& folder, const Files& files) {
  if (!files.settings.empty()) folder.Write("settings.json", files.settings);
  if (!files.auth.empty()) folder.Write("auth.json", files.auth);
  if (!files.models.empty()) folder.Write("models.json", files.models);
  auto store = Store::Open(folder.path());
  EXPECT_TRUE(store) << store.error().message();
  return store ? std::move(*store) : nullptr;
}

std::string Default(const char* provider, const char* model = "") {
  return std::string(R"({"defaultProvider":")") + provider + R"(","defaultModel":")" + model +
         "\"}";
}

constexpr char kAnthropicKey[] = R"({"anthropic":{"type":"api_key","key":"sk-ant"}})";

TEST(ResolveTest, Table) {
  struct Case {
    const char* name;
    Files files;
    Resolved want;
  };
  const std::string local_models =
      R"({"providers":{"local":{"baseUrl":"http://127.0.0.1:9/v1","api":"","apiKey":"lk",
          "models":[{"id":"qwen","contextWindow":32768},{"id":"gpt-4","contextWindow":200000},
                    {"id":"bare"}]}}})";
  const Case cases[] = {
      {"catalog vendor, its first model",
       {Default("anthropic"), kAnthropicKey, ""},
       {"anthropic", "anthropic", "claude-fable-5", "anthropic", "sk-ant",
        "https://api.anthropic.com", 1000000, 128000, false}},
      {"catalog vendor, a listed model",
       {Default("anthropic", "claude-sonnet-4-5"), kAnthropicKey, ""},
       {"anthropic", "anthropic", "claude-sonnet-4-5", "anthropic", "sk-ant",
        "https://api.anthropic.com", 200000, 64000, false}},
      {"catalog vendor, a model it does not list",
       {Default("anthropic", "claude-next"), kAnthropicKey, ""},
       {"anthropic", "anthropic", "claude-next", "anthropic", "sk-ant", "https://api.anthropic.com",
        128000, 4096, false}},
      {"custom provider, its first model with its own window",
       {Default("local"), "", local_models},
       {"local", "", "qwen", "openai", "lk", "http://127.0.0.1:9/v1", 32768, 4096, true}},
      {"custom provider, a model the catalog knows takes the catalog's limits",
       {Default("local", "gpt-4"), "", local_models},
       {"local", "", "gpt-4", "openai", "lk", "http://127.0.0.1:9/v1", 8192, 8192, true}},
      {"custom provider, a model without a window",
       {Default("local", "bare"), "", local_models},
       {"local", "", "bare", "openai", "lk", "http://127.0.0.1:9/v1", 128000, 4096, true}},
      {"custom provider, a model not in its list",
       {Default("local", "other"), "", local_models},
       {"local", "", "other", "openai", "lk", "http://127.0.0.1:9/v1", 128000, 4096, true}},
      {"custom provider speaking the messages protocol, no key",
       {Default("gw"), "",
        R"({"providers":{"gw":{"baseUrl":"https://gw","api":"anthropic-messages","models":[{"id":"m1"}]}}})"},
       {"gw", "", "m1", "anthropic", "", "https://gw", 128000, 4096, true}},
  };
  for (const Case& c : cases) {
    TestFolder folder;
    auto store = StoreWith(folder, c.files);
    ASSERT_NE(store, nullptr) << c.name;
    auto r = store->Resolve();
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

TEST(ResolveTest, Failures) {
  struct Case {
    Files files;
    const char* error;
  };
  const Case cases[] = {
      {{"", "", ""}, "config: no default provider configured"},
      {{Default("anthropic"), "", ""},
       "config: no API key for provider \"anthropic\" (add it to auth.json)"},
      // The catalog vendor wins; its key never comes from "models.json".
      {{Default("openai"), "",
        R"({"providers":{"openai":{"baseUrl":"https://x","apiKey":"sk","models":[{"id":"gpt-4"}]}}})"},
       "config: no API key for provider \"openai\" (add it to auth.json)"},
      {{Default("nowhere"), "", ""},
       "config: provider \"nowhere\" is in neither the catalog nor models.json"},
      {{Default("c"), "", R"({"providers":{"c":{"baseUrl":"","models":[{"id":"m"}]}}})"},
       "config: custom provider \"c\" has no baseUrl in models.json"},
      {{Default("c"), "", R"({"providers":{"c":{"baseUrl":"https://c","models":null}}})"},
       "config: no model for provider \"c\""},
      {{Default("c"), "", R"({"providers":{"c":{"baseUrl":"https://c","models":[]}}})"},
       "config: no model for provider \"c\""},
  };
  for (const Case& c : cases) {
    TestFolder folder;
    auto store = StoreWith(folder, c.files);
    ASSERT_NE(store, nullptr) << c.error;
    auto r = store->Resolve();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(NewProviderTest, OutputCapAndDecoration) {
  TestFolder folder;
  auto store = StoreWith(folder, {Default("anthropic", "claude-sonnet-4-5"), kAnthropicKey, ""});
  struct Case {
    int64_t argument;
    int64_t cap;
  };
  for (const Case& c : {Case{0, 64000}, Case{2048, 2048}, Case{-1, 64000}}) {
    provider::ProviderConfig seen;
    auto made = store->NewProvider(c.argument, [&](provider::ProviderConfig& config) {
      seen = config;
      config.model = "decorated";
    });
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(seen.max_tokens, c.cap) << c.argument;
    EXPECT_EQ(seen.api_key, "sk-ant");
    EXPECT_EQ(seen.base_url, "https://api.anthropic.com");
    EXPECT_EQ(made->first->GetProviderName(), "anthropic");
    EXPECT_EQ(made->first->GetModel(), "decorated");
    EXPECT_EQ(made->second.model, "claude-sonnet-4-5");
  }
}

TEST(NewProviderTest, UnknownCapFallsBackTo4096) {
  TestFolder folder;
  auto store = StoreWith(
      folder, {Default("local"), "",
               R"({"providers":{"local":{"baseUrl":"http://h/v1","models":[{"id":"mine"}]}}})"});
  provider::ProviderConfig seen;
  auto made = store->NewProvider(0, [&](provider::ProviderConfig& config) { seen = config; });
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(seen.max_tokens, 4096);
  EXPECT_EQ(made->first->GetProviderName(), "openai");
}

TEST(NewProviderTest, Failures) {
  TestFolder folder;
  auto store = StoreWith(
      folder,
      {Default("local"), "",
       R"({"providers":{"local":{"baseUrl":"http://h","api":"openai_compatible","models":[{"id":"m"}]}}})"});
  auto made = store->NewProvider(0);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(),
            "config: create provider \"local\": provider not found: openai_compatible");

  TestFolder empty;
  auto nothing = StoreWith(empty, {});
  EXPECT_EQ(nothing->NewProvider(0).error().message(), "config: no default provider configured");
}

TEST(NewProviderTest, TheBuiltClientTalksToTheResolvedAddress) {
  base::testing::TestServer server;
  server.On("/gw/v1/messages",
            base::testing::Reply::Json(
                R"({"content":[{"type":"text","text":"pong"}],"stop_reason":"end_turn"})"));
  TestFolder folder;
  auto store = StoreWith(folder, {});
  ASSERT_TRUE(store->UpsertCustomProvider("gw", server.Url("/gw"), "anthropic-messages", "sk-gw",
                                          std::vector<CustomModel>{{"claude-local", false, 0}}));
  ASSERT_TRUE(store->SetDefault("gw", ""));
  auto made = store->NewProvider(0);
  ASSERT_TRUE(made) << made.error().message();
  provider::MessageRequest request;
  request.messages.push_back({.role = "user", .content = "ping"});
  auto reply = made->first->CreateMessage(base::Context::Background(), request);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->content, "pong");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].Header("x-api-key"), "sk-gw");
  EXPECT_THAT(server.requests()[0].body, HasSubstr("\"model\":\"claude-local\""));
}

}  // namespace
}  // namespace engine::config
