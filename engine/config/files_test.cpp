#include "engine/config/files.h"

#include <gtest/gtest.h>

namespace engine::config {
namespace {

TEST(EncodeTest, SettingsBytes) {
  EXPECT_EQ(EncodeSettings({"anthropic", "claude-<x>&y"}),
            "{\n"
            "  \"defaultProvider\": \"anthropic\",\n"
            "  \"defaultModel\": \"claude-\\u003cx\\u003e\\u0026y\"\n"
            "}\n");
  EXPECT_EQ(EncodeSettings({}),
            "{\n"
            "  \"defaultProvider\": \"\",\n"
            "  \"defaultModel\": \"\"\n"
            "}\n");
}

TEST(EncodeTest, AuthBytesInKeyOrder) {
  Auth auth;
  auth["openai"] = {"api_key", "sk-1"};
  auth["Zeta"] = {"api_key", "k&2"};
  auth["deepseek"] = {"api_key", "sk-3"};
  EXPECT_EQ(EncodeAuth(auth),
            "{\n"
            "  \"Zeta\": {\n"
            "    \"type\": \"api_key\",\n"
            "    \"key\": \"k\\u00262\"\n"
            "  },\n"
            "  \"deepseek\": {\n"
            "    \"type\": \"api_key\",\n"
            "    \"key\": \"sk-3\"\n"
            "  },\n"
            "  \"openai\": {\n"
            "    \"type\": \"api_key\",\n"
            "    \"key\": \"sk-1\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(EncodeAuth({}), "{}\n");
}

TEST(EncodeTest, ModelsBytes) {
  CustomProviders providers;
  providers["local"] = {"http://127.0.0.1:8080/v1", "openai", "",
                        std::vector<CustomModel>{{"qwen", true, 32768}, {"tiny", false, 0}}};
  providers["gateway"] = {"https://gw.example.com", "anthropic-messages", "sk-gw", std::nullopt};
  providers["empty"] = {"https://e.example.com", "", "", std::vector<CustomModel>{}};
  EXPECT_EQ(EncodeModels(providers),
            "{\n"
            "  \"providers\": {\n"
            "    \"empty\": {\n"
            "      \"baseUrl\": \"https://e.example.com\",\n"
            "      \"api\": \"\",\n"
            "      \"models\": []\n"
            "    },\n"
            "    \"gateway\": {\n"
            "      \"baseUrl\": \"https://gw.example.com\",\n"
            "      \"api\": \"anthropic-messages\",\n"
            "      \"apiKey\": \"sk-gw\",\n"
            "      \"models\": null\n"
            "    },\n"
            "    \"local\": {\n"
            "      \"baseUrl\": \"http://127.0.0.1:8080/v1\",\n"
            "      \"api\": \"openai\",\n"
            "      \"models\": [\n"
            "        {\n"
            "          \"id\": \"qwen\",\n"
            "          \"reasoning\": true,\n"
            "          \"contextWindow\": 32768\n"
            "        },\n"
            "        {\n"
            "          \"id\": \"tiny\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(EncodeModels({}), "{\n  \"providers\": {}\n}\n");
}

TEST(DecodeTest, RoundTripsAndIgnoresUnknownKeys) {
  auto settings = DecodeSettings(R"({"defaultProvider":"x","defaultModel":"m","theme":"dark"})");
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (Settings{"x", "m"}));

  auto auth = DecodeAuth(R"({"openai":{"type":"api_key","key":"k","note":1},"b":null})");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->at("openai"), (AuthEntry{"api_key", "k"}));
  EXPECT_EQ(auth->at("b"), AuthEntry{});

  CustomProviders providers;
  providers["p"] = {"u", "openai", "k", std::vector<CustomModel>{{"a", true, 5}, {"b", false, 0}}};
  providers["q"] = {"v", "", "", std::nullopt};
  providers["r"] = {"w", "", "", std::vector<CustomModel>{}};
  auto decoded = DecodeModels(EncodeModels(providers));
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, providers);

  for (const char* empty : {"null", R"({})", R"({"providers":null})"}) {
    auto none = DecodeModels(empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }
  EXPECT_TRUE(DecodeAuth("null").value().empty());
}

TEST(DecodeTest, WrongTypesFail) {
  EXPECT_FALSE(DecodeSettings(R"({"defaultProvider":1})"));
  EXPECT_FALSE(DecodeSettings(R"(["x"])"));
  EXPECT_FALSE(DecodeSettings("   "));
  EXPECT_FALSE(DecodeAuth(R"({"openai":"sk-1"})"));
  EXPECT_FALSE(DecodeModels(R"({"providers":[]})"));
  EXPECT_FALSE(DecodeModels(R"({"providers":{"p":{"models":[{"contextWindow":1.5}]}}})"));
  EXPECT_FALSE(DecodeModels(R"({"providers":{"p":{"models":[{"reasoning":"yes"}]}}})"));
  EXPECT_FALSE(DecodeModels(R"({"providers":{"p":{"models":{}}}})"));
  auto e = DecodeSettings("{");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), base::ErrorKind::kParse);
}

}  // namespace
}  // namespace engine::config
