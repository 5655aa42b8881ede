/*
 * Checks the marking rules and the option building with small hand-made questions. Three builders
 * give one question of each type, and a table runs them through MarkQuestion and compares the
 * marks, the comment and the copied fields. The remaining tests cover an unknown question type,
 * the meaning pool, and BuildOptions with enough and with too few meanings. Random generators have
 * fixed seeds, so a run can be repeated.
 */
#include "clients/agent/desktop/internal/vocab/marking.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace desktop::vocab::internal {
namespace {

// The right option is index 1, letter B. Its meaning has capitals so that a lower-case answer
// tests the text comparison.
Question ChoiceB() {
  return Question{.idx = 0,
                  .type = std::string(kSingleChoice),
                  .word = "osmosis",
                  .prompt = "osmosis",
                  .options = {{"A", "cell bursting"},
                              {"B", "Water Moving In"},
                              {"C", "pressure"},
                              {"D", "energy"}},
                  .answer_idx = 1,
                  .meaning = "Water Moving In",
                  .score = 1};
}

// The prompt is the meaning, so passing the same text for both builds a question whose right
// answer echoes its prompt.
Question Spell(const char* word, const char* meaning) {
  return Question{.idx = 1,
                  .type = std::string(kFillBlank),
                  .word = word,
                  .prompt = meaning,
                  .answers = {word},
                  .meaning = meaning,
                  .score = 1};
}

// The score can be set because half marks differ between 1 point (0) and 2 points (1).
Question Recall(int64_t score = 1) {
  return Question{.idx = 2,
                  .type = std::string(kShortAnswer),
                  .word = "osmosis",
                  .prompt = "osmosis",
                  .meaning = "water moving in",
                  .score = score};
}

// The blanks and the capital in " Correct " show that a verdict is trimmed and lower-cased before
// it is compared. The partial verdicts cover no award, an award within the score and one above it.
TEST(MarkQuestionTest, Table) {
  const SubjectiveInput correct{.idx = 2, .verdict = " Correct ", .comment = "nice"};
  const SubjectiveInput partial{.idx = 2, .verdict = "partial"};
  const SubjectiveInput partial_one{.idx = 2, .verdict = "partial", .awarded = 1};
  const SubjectiveInput partial_big{.idx = 2, .verdict = "partial", .awarded = 9};
  const SubjectiveInput wrong{.idx = 2, .verdict = "nonsense"};
  struct Case {
    const char* name;
    Question q;
    std::string answer;
    const SubjectiveInput* verdict;
    // Empty stands for ungraded, which differs from false.
    std::optional<bool> is_correct;
    int64_t awarded;
    // Can be true while is_correct is false: a partial answer with 1 of 2 points reaches half the
    // score, as 2 * 1 >= 2.
    bool remembered;
    std::string comment;
  };
  const std::string wrong_choice = "the correct meaning is in the reference answer";
  const std::string no_effort = "empty or minimum-effort answer";
  // Values follow the field order of Case: name, question, answer, verdict, is_correct, awarded,
  // remembered, comment. The last two rows send a correct verdict with an empty or echoing answer,
  // and both must end at 0 with the effort comment.
  const Case cases[] = {
      {"choice letter lower case", ChoiceB(), "b", nullptr, true, 1, true, ""},
      {"choice letter with blanks", ChoiceB(), " B ", nullptr, true, 1, true, ""},
      {"choice meaning in other case", ChoiceB(), "water  moving in", nullptr, true, 1, true, ""},
      {"choice digit is no letter", ChoiceB(), "1", nullptr, false, 0, false, wrong_choice},
      {"choice wrong letter", ChoiceB(), "A", nullptr, false, 0, false, wrong_choice},
      {"spelling with typographic apostrophe", Spell("dont", "not do"), "Don\u2019t", nullptr, true,
       1, true, ""},
      {"spelling with hyphen", Spell("ice cream", "frozen dessert"), "Ice-cream", nullptr, true, 1,
       true, ""},
      {"spelling echoing the prompt", Spell("not do", "not do"), "not do", nullptr, false, 0, false,
       ""},
      {"one-letter word never passes", Spell("a", "article"), "a", nullptr, false, 0, false, ""},
      {"empty spelling", Spell("dont", "not do"), "", nullptr, false, 0, false, ""},
      {"recall without verdict stays ungraded", Recall(), "water goes in", nullptr, std::nullopt, 0,
       true, ""},
      {"recall correct", Recall(), "water goes in", &correct, true, 1, true, "nice"},
      {"recall partial without award on 1 point", Recall(), "water goes in", &partial, false, 0,
       false, ""},
      {"recall partial without award on 2 points", Recall(2), "water goes in", &partial, false, 1,
       true, ""},
      {"recall partial awarded 1", Recall(), "water goes in", &partial_one, false, 1, true, ""},
      {"recall partial award clamped", Recall(2), "water goes in", &partial_big, false, 2, true,
       ""},
      {"recall unknown verdict", Recall(), "water goes in", &wrong, false, 0, false, ""},
      {"recall correct on an empty answer", Recall(), "", &correct, false, 0, false, no_effort},
      {"recall correct echoing the word", Recall(), "OSMOSIS", &correct, false, 0, false,
       no_effort},
  };
  for (const Case& c : cases) {
    const ItemResult r = MarkQuestion(c.q, c.answer, c.verdict);
    EXPECT_EQ(r.is_correct, c.is_correct) << c.name;
    EXPECT_EQ(r.awarded, c.awarded) << c.name;
    // An ungraded result has no meaningful half-score test, so the remembered value in that row is
    // not compared.
    if (r.is_correct.has_value()) {
      EXPECT_EQ(Remembered(r), c.remembered) << c.name;
    }
    EXPECT_EQ(r.comment, c.comment) << c.name;
    // The answer must come back exactly as given, blanks included: " B " is trimmed for the
    // comparison but not in the result.
    EXPECT_EQ(r.student_answer, c.answer) << c.name;
    EXPECT_EQ(r.stem, c.q.prompt) << c.name;
    // The reference answer is the word for spelling and the meaning otherwise. It is expected on
    // the ungraded recall row too, since MarkQuestion sets it before looking at the verdict.
    EXPECT_EQ(r.answers, std::vector<std::string>{c.q.type == kFillBlank ? c.q.word : c.q.meaning})
        << c.name;
  }
}

// A type that matches no branch gets neither a mark nor a reference answer, unlike a recall
// question without a verdict, which keeps its reference answer.
TEST(MarkQuestionTest, UnknownTypeIsLeftUnmarked) {
  Question q = Recall();
  q.type = "structured";
  const ItemResult r = MarkQuestion(q, "anything", nullptr);
  EXPECT_FALSE(r.is_correct.has_value());
  EXPECT_TRUE(r.answers.empty());
}

TEST(MeaningPoolTest, FirstOccurrenceWinsIgnoringCaseAndBlanks) {
  // "Water", " water " and "WATER" share the key "water", and the first spelling is the one
  // returned.
  EXPECT_EQ(DistinctMeanings({"Water", " water ", "", "  ", "salt", "WATER", "Salt"}),
            (std::vector<std::string>{"Water", "salt"}));
}

TEST(BuildOptionsTest, FourShuffledOptionsWithTheMeaningAmongThem) {
  // The pool holds the meaning "c" itself, which leaves four distractors for three places, so each
  // round drops one of them.
  const std::vector<std::string> pool = {"a", "b", "c", "d", "e"};
  std::mt19937_64 gen(7);
  std::map<int64_t, int> answer_positions;
  for (int i = 0; i < 200; ++i) {
    auto o = BuildOptions("c", pool, gen);
    ASSERT_TRUE(o.has_value());
    ASSERT_EQ(o->options.size(), 4u);
    std::set<std::string> contents;
    // Prefixes must run A to D by final position, not travel with the shuffled contents.
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(o->options[j].prefix, std::string(1, char('A' + j)));
      contents.insert(o->options[j].content);
    }
    EXPECT_EQ(contents.size(), 4u) << "no duplicate option";
    EXPECT_EQ(o->options[o->answer_idx].content, "c");
    // Collects the positions the answer took. With 200 rounds, a missing position points to a
    // shuffle that favours some places.
    ++answer_positions[o->answer_idx];
  }
  EXPECT_EQ(answer_positions.size(), 4u) << "the answer lands in every position";
}

TEST(BuildOptionsTest, TooFewOtherMeaningsGiveNoOptions) {
  std::mt19937_64 gen(1);
  // Taking out "a" leaves two others, one short of the three needed.
  EXPECT_FALSE(BuildOptions("a", {"a", "b", "c"}, gen).has_value());
  // The pool becomes "A ", "b", "c", since " B" repeats "b". "A " has the same key as the meaning,
  // so two remain again.
  EXPECT_FALSE(BuildOptions("a", DistinctMeanings({"A ", "b", "c", " B"}), gen).has_value())
      << "meanings differing only in case count once";
  // Exactly three others is the smallest pool that works.
  EXPECT_TRUE(BuildOptions("a", {"a", "b", "c", "d"}, gen).has_value());
}

}  // namespace
}  // namespace desktop::vocab::internal
