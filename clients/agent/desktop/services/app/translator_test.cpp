#include "clients/agent/desktop/services/app/translator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::Reply;
using ::testing::HasSubstr;

std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// A chat-completions reply whose message holds `content`.
Reply Completion(std::string_view content) {
  return Reply::Json(fmt::format(
      R"({{"id":"c1","object":"chat.completion","choices":[{{"index":0,"message":{{"role":"assistant","content":{}}},"finish_reason":"stop"}}]}})",
      base::json::Quote(content)));
}

TEST(TranslatePartsTest, DetectLang) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "en"},
      {"hello world", "en"},
      {"123 + 456 = 579", "en"},
      {"光合作用", "zh"},
      {"\xF0\xA0\x80\x80", "zh"},          // U+20000, CJK Extension B
      {"\xEF\xA4\x80\xEF\xA8\x91", "zh"},  // U+F900 and U+FA11, compatibility ideographs
      {"ab你好", "zh"},                    // as many Han characters as ASCII letters
      {"abc你好", "en"},
      {"こんにちは", "en"},  // kana are not Han
      {"\xff\xfe", "en"},    // invalid bytes count as neither
  };
  for (const Case& c : cases) EXPECT_EQ(DetectLang(c.text), c.want) << c.text;
}

TEST(TranslatePartsTest, Normalisers) {
  EXPECT_EQ(NormalizeLangCode(" EN "), "en");
  EXPECT_EQ(NormalizeLangCode("zh-Hans"), "zh");
  EXPECT_EQ(NormalizeLangCode("中文"), "zh");
  EXPECT_EQ(NormalizeLangCode("fr"), "other");
  EXPECT_EQ(NormalizeLangCode("  "), "");
  EXPECT_EQ(OppositeOf("en"), "zh");
  EXPECT_EQ(OppositeOf("other"), "en");
  EXPECT_EQ(StripFences("```json\n{\"a\":1}\n```"), "{\"a\":1}");
  EXPECT_EQ(StripFences("```"), "");
  EXPECT_EQ(StripFences("  plain  "), "plain");
  EXPECT_EQ(JsonObject("x {\"a\":{}} y"), "{\"a\":{}}");
  EXPECT_EQ(JsonObject("} {"), "");
}

// A data folder whose provider settings name a custom provider on the
// loopback server.
class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() / "settings.json")
        << R"({"defaultProvider":"local","defaultModel":"m1"})";
    std::ofstream(dir_.path() / "models.json")
        << R"({"providers":{"local":{"baseUrl":")" << server_.Url("/v1")
        << R"(","api":"openai","apiKey":"sk-local","models":[{"id":"m1","contextWindow":64000}]}}})";
    options_.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    options_.policies = agent::PoliciesFor("127.0.0.1");
  }

  Translator Make(std::chrono::milliseconds timeout = kTranslateTimeout) {
    ProviderBundleFactory factory = MakeProviderBundleFactory(options_);
    return Translator([factory] { return factory; }, timeout);
  }

  base::testing::ScopedTempDir dir_;
  base::testing::TestServer server_;
  ProviderBundleOptions options_;
};

TEST_F(TranslateTest, RequestsAndResults) {
  const std::string han600 = Repeat("细", 600);
  struct Case {
    std::string name;
    std::string text;
    std::string target;
    std::optional<std::string> reply;  // none: no request may be sent
    std::string want_error;            // a part of the error's text
    Translation want;
    std::string direction;  // a part of the system prompt
  };
  const std::string to_zh = "into simplified Chinese, whatever language";
  const std::string to_en = "into English, whatever language";
  const std::string automatic = "Decide the direction from the text itself";
  const Case cases[] = {
      {"600 characters",
       han600,
       "en",
       R"({"source":"zh","target":"en","translation":"thin"})",
       "",
       {"zh", "en", "thin"},
       to_en},
      {"601 characters", han600 + "细", "en", std::nullopt, "选中的内容太长（601 字），请只选一句"},
      {"blank selection", " \n\t ", "en", std::nullopt, "没有选中内容"},
      {"Chinese",
       "  cell wall  ",
       "Chinese",
       R"({"source":"en","target":"zh","translation":"细胞壁"})",
       "",
       {"en", "zh", "细胞壁"},
       to_zh},
      {"中文",
       "osmosis",
       "中文",
       R"({"source":"en","target":"zh","translation":"渗透"})",
       "",
       {"en", "zh", "渗透"},
       to_zh},
      {"auto",
       "渗透",
       "auto",
       R"({"source":"zh","target":"en","translation":"osmosis"})",
       "",
       {"zh", "en", "osmosis"},
       automatic},
      {"empty target, model gives no target",
       "渗透",
       "",
       R"({"source":"Chinese","translation":"osmosis"})",
       "",
       {"zh", "en", "osmosis"},
       automatic},
      {"unsupported target", "osmosis", "fr", std::nullopt, "不支持的目标语言：fr"},
      {"fenced reply",
       "mitosis",
       "zh",
       "```json\n{\"source\":\"en\",\"target\":\"zh\",\"translation\":\"有丝分裂\"}\n```",
       "",
       {"en", "zh", "有丝分裂"},
       to_zh},
      {"plain-text reply",
       "the enzyme 酶 works",
       "auto",
       "  该酶起作用  ",
       "",
       {"en", "zh", "该酶起作用"},
       automatic},
      {"empty translation",
       "酶",
       "auto",
       R"({"source":"zh","translation":"  "})",
       "",
       {"zh", "en", R"({"source":"zh","translation":"  "})"},
       automatic},
      {"requested target wins",
       "酶",
       "en",
       R"({"source":"zh","target":"zh","translation":"enzyme"})",
       "",
       {"zh", "en", "enzyme"},
       to_en},
      {"empty reply", "酶", "en", "   ", "模型没有返回译文", {}, to_en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server_.request_count();
    if (c.reply) server_.On("/v1/chat/completions", Completion(*c.reply));
    Translator translator = Make();
    base::Result<Translation> got = translator.Translate(c.text, c.target);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.want_error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
    if (!c.reply) {
      EXPECT_EQ(server_.request_count(), before) << "nothing may be sent";
      continue;
    }
    auto requests = server_.requests("/v1/chat/completions");
    ASSERT_EQ(requests.size(), before + 1);
    auto body = base::json::Parse(requests.back().body);
    ASSERT_TRUE(body.has_value());
    const base::json::Value& messages = *body->Find("messages");
    ASSERT_EQ(messages.AsArray().size(), 2u) << requests.back().body;
    EXPECT_EQ(*messages.AsArray()[0].Find("role"), base::json::Value("system"));
    EXPECT_THAT(messages.AsArray()[0].Find("content")->AsString(), HasSubstr(c.direction));
    EXPECT_EQ(*messages.AsArray()[1].Find("role"), base::json::Value("user"));
    EXPECT_EQ(*messages.AsArray()[1].Find("content"),
              base::json::Value(std::string(base::text::TrimSpace(c.text))));
    EXPECT_EQ(body->Find("max_tokens")->GetInt64(), 4000);
    const base::json::Value* temperature = body->Find("temperature");
    EXPECT_TRUE(temperature == nullptr || temperature->GetDouble() == 0.0);
    EXPECT_EQ(body->Find("tools"), nullptr);
    EXPECT_EQ(body->Find("tool_choice"), nullptr);
  }
}

TEST_F(TranslateTest, StalledServerEndsAtTheDeadline) {
  server_.On("/v1/chat/completions", Completion("late").WithholdHeaders());
  base::Result<Translation> got = Make(200ms).Translate("enzyme", "zh");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().IsCanceled()) << got.error().message();
}

TEST_F(TranslateTest, NoBootstrapYet) {
  Translator translator([] { return ProviderBundleFactory(); });
  base::Result<Translation> got = translator.Translate("enzyme", "zh");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "agent not initialized");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(TranslateTest, BoundCallRepliesWithTheRecord) {
  server_.On("/v1/chat/completions",
             Completion(R"({"source":"en","target":"zh","translation":"酶"})"));
  Translator translator = Make();
  Dispatcher dispatcher;
  RegisterTranslator(dispatcher, translator);
  auto reply = dispatcher.Dispatch("AgentService", "Translate", R"(["enzyme","auto"])");
  ASSERT_TRUE(reply.has_value()) << reply.error().message();
  EXPECT_EQ(*reply, R"({"source":"en","target":"zh","text":"酶"})");
}

}  // namespace
}  // namespace desktop::services
