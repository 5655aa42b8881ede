#include "clients/agent/desktop/services/settings/language_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "base/crypto/random.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/testing/loopback_hub.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
using base::testing::RecordedRequest;
using testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kLanguageHeading[] = "\n\nLANGUAGE:\n";

class LanguageSettingsTest : public testing::LoopbackHub {
 protected:
  void SetUp() override {
    LoopbackHub::SetUp();
    env_.data_dir = [this]() -> base::Result<std::filesystem::path> { return dir_.path(); };
    env_.get_env = [](const std::string&) { return std::optional<std::string>(); };
    env_.random_bytes = [](std::span<unsigned char> out) {
      return base::crypto::SystemRandom(out);
    };
    env_.warn = [](std::string_view) {};
    failing_env_ = env_;
    failing_env_.write_file = [](const std::filesystem::path&, std::string_view) -> base::Status {
      return base::Fail("disk full");
    };
    settings_ = std::make_unique<LanguageSettings>(*hub_, env_);
    failing_ = std::make_unique<LanguageSettings>(*hub_, failing_env_);
  }

  config::Config Stored() {
    auto c = config::Load(env_);
    EXPECT_THAT(c, IsOk());
    return c.value_or(config::Config{});
  }

  config::Environment env_;
  config::Environment failing_env_;
  std::unique_ptr<LanguageSettings> settings_;
  std::unique_ptr<LanguageSettings> failing_;
};

TEST_F(LanguageSettingsTest, SetLanguageNormalisesAndSaves) {
  struct Case {
    std::string given;
    std::string want;
  };
  const Case cases[] = {{"English", "en"}, {"EN", "en"}, {"en-GB", "en"},
                        {"e", "zh"},       {"de", "zh"}, {"", "zh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_THAT(settings_->SetLanguage(c.given), IsOk());
    EXPECT_EQ(settings_->GetLanguage(), c.want);
    EXPECT_EQ(hub_->Lang(), c.want);
    EXPECT_EQ(Stored().lang, c.want);
  }
}

TEST_F(LanguageSettingsTest, BeforeTheBootstrapTheDefaultsShow) {
  EXPECT_EQ(settings_->GetLanguage(), "zh");
  EXPECT_EQ(settings_->GetPromptRules(), "");
}

TEST_F(LanguageSettingsTest, IdleAgentChangesAtOnceRunningAgentAfterItsTurn) {
  server_.On(testing::kCompletionsPath, Answer("ok"));
  std::string idle = Turn("", "first session");
  std::string busy = Turn("", "second session");
  ASSERT_NE(idle, busy);
  ASSERT_THAT(Prompts()[0], Not(HasSubstr(kLanguageHeading)));

  // The busy session's next turn: its first request is held until the
  // language has changed, then it calls a tool, so the same turn asks the
  // model once more.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> n{0};
  server_.Handle(testing::kCompletionsPath, [&](const RecordedRequest&) {
    int i = ++n;
    if (i == 1) {
      released.wait();
      return testing::ToolCall("call_1", "no_such_tool", "{}");
    }
    return Answer("ok");
  });
  auto turn = std::async(std::launch::async, [&] { return hub_->SendMessageIn(busy, "go"); });
  ASSERT_TRUE(server_.WaitForRequests(3, 10s));

  ASSERT_THAT(settings_->SetLanguage("en"), IsOk());
  release.set_value();
  ASSERT_THAT(turn.get().error, IsOk());
  std::vector<std::string> during = Prompts();
  ASSERT_EQ(during.size(), 4u);
  EXPECT_THAT(during[2], Not(HasSubstr(kLanguageHeading)));
  EXPECT_THAT(during[3], Not(HasSubstr(kLanguageHeading))) << "a running turn keeps its prompt";

  Turn(idle, "again");
  Turn(busy, "again");
  std::vector<std::string> after = Prompts();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_THAT(after[4], HasSubstr(kLanguageHeading));
  EXPECT_THAT(after[5], HasSubstr(kLanguageHeading));

  ASSERT_THAT(settings_->SetLanguage("zh"), IsOk());
  Turn(idle, "once more");
  EXPECT_THAT(Prompts().back(), Not(HasSubstr(kLanguageHeading)));
}

TEST_F(LanguageSettingsTest, FailedSettingsChangeNothing) {
  server_.On(testing::kCompletionsPath, Answer("ok"));
  ASSERT_THAT(settings_->SetLanguage("zh"), IsOk());
  ASSERT_THAT(settings_->SetPromptRules("old rules"), IsOk());
  std::string session = Turn("", "hello");
  const std::string stored = testing::ReadFile(dir_.path() / "config.json");

  struct Case {
    std::string name;
    std::function<base::Status()> call;
    std::string want_prefix;
  };
  std::vector<Case> cases = {
      {"language, write fails", [&] { return failing_->SetLanguage("en"); },
       "save config: failed to write config: disk full"},
      {"rules, write fails", [&] { return failing_->SetPromptRules("new rules"); },
       "save config: failed to write config: disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = c.call();
    ASSERT_THAT(s, Not(IsOk()));
    EXPECT_THAT(s.error().message(), StartsWith(c.want_prefix));
    EXPECT_EQ(settings_->GetLanguage(), "zh");
    EXPECT_EQ(settings_->GetPromptRules(), "old rules");
    EXPECT_EQ(testing::ReadFile(dir_.path() / "config.json"), stored);
  }

  // A file that cannot be read is a load failure, and nothing is written.
  std::ofstream(dir_.path() / "config.json") << "{broken";
  base::Status s = settings_->SetLanguage("en");
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_THAT(s.error().message(), StartsWith("load config: failed to parse config"));
  EXPECT_EQ(testing::ReadFile(dir_.path() / "config.json"), "{broken");
  EXPECT_EQ(settings_->GetLanguage(), "zh");

  Turn(session, "again");
  EXPECT_THAT(Prompts().back(), Not(HasSubstr(kLanguageHeading)));
  EXPECT_THAT(Prompts().back(), HasSubstr("old rules"));
  EXPECT_THAT(Prompts().back(), Not(HasSubstr("new rules")));
}

TEST_F(LanguageSettingsTest, RulesReachAgentsByteForByte) {
  server_.On(testing::kCompletionsPath, Answer("ok"));
  std::string session = Turn("", "hello");
  const std::string rules = "  \tAnswer in rhyme.\n\n  Cite the syllabus.  \n";
  ASSERT_THAT(settings_->SetPromptRules(rules), IsOk());
  EXPECT_EQ(settings_->GetPromptRules(), rules);
  EXPECT_EQ(Stored().custom_rules, rules);
  Turn(session, "again");
  EXPECT_THAT(Prompts().back(), HasSubstr(rules));
}

TEST_F(LanguageSettingsTest, ConcurrentWritersKeepEachOthersKeys) {
  // The language and a tool switch written at the same moment: both survive.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        EXPECT_THAT(settings_->SetLanguage("en"), IsOk());
      } else {
        auto saved = config::Update(
            [i](config::Config& c) -> base::Status {
              c.disabled_tools.push_back("tool" + std::to_string(i));
              return base::Ok();
            },
            env_);
        EXPECT_THAT(saved, IsOk());
      }
    });
  }
  for (auto& t : threads) t.join();
  config::Config c = Stored();
  EXPECT_EQ(c.lang, "en");
  EXPECT_EQ(c.disabled_tools.size(), 4u);
}

TEST_F(LanguageSettingsTest, BoundCalls) {
  Dispatcher dispatcher;
  RegisterLanguageSettings(dispatcher, *settings_);
  ASSERT_TRUE(dispatcher.Dispatch("AgentService", "SetLanguage", R"(["English"])").has_value());
  EXPECT_EQ(dispatcher.Dispatch("AgentService", "GetLanguage", "[]").value_or(""), R"("en")");
  ASSERT_TRUE(
      dispatcher.Dispatch("AgentService", "SetPromptRules", R"([" be brief "])").has_value());
  EXPECT_EQ(dispatcher.Dispatch("AgentService", "GetPromptRules", "[]").value_or(""),
            R"(" be brief ")");
}

}  // namespace
}  // namespace desktop::services
