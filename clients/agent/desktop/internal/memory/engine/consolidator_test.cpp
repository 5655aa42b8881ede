#include "clients/agent/desktop/internal/memory/engine/consolidator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> Sentences(const std::vector<Fact>& facts) {
  std::vector<std::string> out;
  for (const Fact& f : facts)
    out.push_back(f.category + "|" + f.subject + " " + f.predicate + " " + f.object);
  return out;
}

struct FactsCase {
  std::string name;
  std::string user_text;
  std::vector<std::string> want;
};

class ExtractFactsTest : public ::testing::TestWithParam<FactsCase> {};

TEST_P(ExtractFactsTest, Extracts) {
  TurnInput turn;
  turn.user_text = GetParam().user_text;
  EXPECT_THAT(Sentences(ExtractFacts(turn)), ElementsAreArray(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFactsTest,
    ::testing::ValuesIn(std::vector<FactsCase>{
        {"teacher_and_likes",
         "I am a teacher. I like chemistry!",
         {"user_profile|User is a teacher", "preference|User likes chemistry"}},
        {"exclusion_holds_for_whole_text",
         "I am not sure, I like maths",
         {"preference|User likes maths"}},
        {"weak_in_gives_two_facts",
         "I am weak in algebra",
         {"user_profile|User is weak in algebra", "weakness|User struggles with algebra"}},
        {"name_lower_cased", "My name is Mia", {"user_profile|User name mia"}},
        {"goal_marker_with_colon", "My goal: pass the exam?", {"goal|User goal is pass the exam"}},
        {"need_to_learn", "I need to learn calculus", {"goal|User wants to learn calculus"}},
        {"chinese_goal", "我想学习数学。", {"goal|User wants to learn 数学"}},
        {"chinese_goal_short", "我要学物理", {"goal|User wants to learn 物理"}},
        {"chinese_teacher", "我是一名老师", {"user_profile|User works as 老师"}},
        {"chinese_student_stop_text", "我是学生，但是很忙", {"user_profile|User is 学生"}},
        {"chinese_measure_word", "我在一所高中读书", {"user_profile|User is in 高中读书"}},
        {"chinese_dislike_also_matches_like", "我不喜欢背书", {"preference|User dislikes 背书"}},
        {"chinese_value_as_written",
         "我 CONFUSE Sine and Cosine",
         {"weakness|User struggles with Sine and Cosine"}},
        // Lower-casing "İ" (two bytes) gives "i" (one byte): the marker's
        // offset in the lower-case text must not split the original.
        {"offset_moved_to_character_boundary", "İİİ我想学物理", {"goal|User wants to learn 物理"}},
        {"no_marker", "What is 2+2?", {}},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ExtractFactsTest, UsedToolFactsOnlyForSuccessfulMemoryTools) {
  TurnInput turn;
  turn.tool_results = {{"memory_note", "{}", "Remembered", ""},
                       {"memory_recall", "{}", "", "failed"},
                       {"read", "{}", "text", ""}};
  EXPECT_THAT(Sentences(ExtractFacts(turn)),
              ElementsAreArray({"pattern|User used tool memory_note"}));
}

struct EpisodeCase {
  std::string name;
  std::string user_text;
  bool tools;
  std::string title;  // empty: no episode
  std::string type;
};

class ExtractEpisodeTest : public ::testing::TestWithParam<EpisodeCase> {};

TEST_P(ExtractEpisodeTest, Classifies) {
  const EpisodeCase& c = GetParam();
  TurnInput turn;
  turn.session_id = "s1";
  turn.message_id = 4;
  turn.user_text = c.user_text;
  if (c.tools) turn.tool_results.push_back({"read", "{}", "x", ""});
  std::optional<Episode> e = ExtractEpisode(turn);
  if (c.title.empty()) {
    EXPECT_FALSE(e.has_value());
    return;
  }
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->title, c.title);
  EXPECT_EQ(e->event_type, c.type);
  EXPECT_EQ(e->content, c.title + ". User: " + c.user_text);
  EXPECT_EQ(e->session_id, "s1");
  EXPECT_EQ(e->privacy, "personal");
  EXPECT_EQ(MetadataText(e->metadata), R"({"message_id":4})");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractEpisodeTest,
    ::testing::ValuesIn(std::vector<EpisodeCase>{
        {"incorrect_is_a_correction", "That is incorrect", false, "User corrected the agent",
         "correction"},
        {"wrong", "WRONG answer", true, "User corrected the agent", "correction"},
        {"understanding", "Got it, thanks", false, "User signaled understanding", "milestone"},
        {"goal", "My goal is the olympiad", false, "User stated a learning goal", "goal"},
        {"tools_only", "Read my notes", true, "Agent executed tools for user", "tool_use"},
        {"nothing", "Hello there", false, "", ""},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ExtractEpisodeTest, LongTextsCutTo200Bytes) {
  TurnInput turn;
  turn.user_text = "I understand " + std::string(287, 'u');  // 300 bytes
  turn.assistant_text = std::string(199, 'a') + "物";        // cut inside the character
  std::optional<Episode> e = ExtractEpisode(turn);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->content, "User signaled understanding. User: " + turn.user_text.substr(0, 200) +
                            "... | Agent: " + std::string(199, 'a') + "...");
}

class ConsolidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions options;
    options.store.now = clock_.AsClock();
    auto engine = NewEngineAt(folder_.path() / "memory", options);
    ASSERT_THAT(engine, IsOk());
    engine_ = std::move(*engine);
  }

  testing::TempFolder folder_;
  testing::FakeClock clock_;
  base::Context ctx_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(ConsolidatorTest, AfterTurnStoresFactsAndEpisode) {
  TurnInput turn{.session_id = "s9",
                 .message_id = 12,
                 .user_text = "I want to learn calculus",
                 .assistant_text = "Sure."};
  ASSERT_THAT(engine_->AfterTurn(ctx_, turn), IsOk());
  auto exported = engine_->Export(ctx_);
  ASSERT_THAT(exported, IsOk());
  ASSERT_TRUE(exported->facts.has_value());
  ASSERT_EQ(exported->facts->size(), 1u);
  const Fact& f = (*exported->facts)[0];
  EXPECT_EQ(f.object, "calculus");
  EXPECT_EQ(f.source, "turn:s9:12");
  EXPECT_EQ(f.confidence, 0.7);
  EXPECT_EQ(f.privacy, "personal");
  ASSERT_TRUE(exported->episodes.has_value());
  EXPECT_EQ((*exported->episodes)[0].content,
            "User stated a learning goal. User: I want to learn calculus | Agent: Sure.");
  EXPECT_EQ((*exported->episodes)[0].created_at, clock_.Now());

  Consolidator consolidator(engine_);
  turn.user_text = "I like tea";
  ASSERT_THAT(consolidator.AfterTurn(ctx_, turn), IsOk());
  auto again = engine_->Export(ctx_);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->facts->size(), 2u);
}

TEST_F(ConsolidatorTest, ApplyFailureIsReported) {
  {
    auto raw = testing::OpenRaw(folder_.path() / "memory" / "facts.db");
    testing::Exec(*raw, "DROP TABLE facts");
  }
  auto s = engine_->AfterTurn(ctx_, TurnInput{.user_text = "I like tea"});
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_THAT(s.error().message(), ::testing::StartsWith("apply facts: "));
}

TEST(ConsolidatorNoEngineTest, DoesNothing) {
  Consolidator c(nullptr);
  EXPECT_THAT(c.AfterTurn(base::Context(), TurnInput{.user_text = "I like tea"}), IsOk());
}

}  // namespace
}  // namespace desktop::memory
