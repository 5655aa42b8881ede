/*
 * Follows a check from StartCheck to SubmitCheck on a real store and compares both the returned
 * values and the rows in vocab_check and vocab_state. The fixture reads the answer key straight
 * from the database, since the returned check leaves it out, and so can answer correctly however
 * the options were shuffled. Submitting again is tried in sequence, after a failed write and from
 * several threads, and each time the words must be marked exactly once. Expected times can be
 * exact because the tests move the clock themselves through Advance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_test_util.h"

namespace desktop::vocab {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using testing::StoreTest;

class CheckTest : public StoreTest {
 protected:
  // Lists the types in question order, so a whole check can be compared with a single expected
  // vector.
  std::vector<std::string> Types(const Check& c) {
    std::vector<std::string> out;
    for (const QuestionView& q : c.questions) out.push_back(q.type);
    return out;
  }

  // The stored questions of a check, with their answer key.
  std::vector<Question> Stored(uint64_t check_id) {
    auto q =
        ParseQuestions(Text("SELECT questions FROM vocab_check WHERE id = ?", int64_t(check_id)));
    EXPECT_THAT(q, IsOk());
    // Falls back to an empty list, so a decoding failure shows up as failed expectations and not
    // as a read of a missing value.
    return q.value_or(std::vector<Question>{});
  }

  // Right answers for every choice and spelling question.
  std::vector<AnswerInput> RightAnswers(uint64_t check_id) {
    std::vector<AnswerInput> out;
    for (const Question& q : Stored(check_id)) {
      if (q.type == kSingleChoice) {
        // A choice is answered by its letter: index 0 gives "A", index 2 gives "C".
        out.push_back({q.idx, std::string(1, char('A' + q.answer_idx))});
      } else {
        out.push_back({q.idx, q.word});
      }
    }
    return out;
  }

  // Every state row as text, to compare before and after.
  std::string States() {
    // group_concat returns NULL when there are no rows, which COALESCE turns into an empty text,
    // so "no states yet" can be compared as well. The inner query feeds the rows in by item id.
    return Text(
        "SELECT COALESCE(group_concat(item_id || ':' || stability || ':' || difficulty || ':' || "
        "next_review || ':' || total || ':' || seen, ';'), '') FROM "
        "(SELECT * FROM vocab_state ORDER BY item_id)");
  }
};

TEST_F(CheckTest, MixedAlternatesChoiceAndSpelling) {
  const uint64_t set = BuildWords(5);
  auto c = store_->StartCheck(set, "", 0);
  ASSERT_THAT(c, IsOk());
  EXPECT_EQ(c->mode, "mixed");
  EXPECT_EQ(c->item_count, 5);
  EXPECT_EQ(c->max_score, 5);
  // Five words leave four other meanings for each choice, enough for three wrong options, so no
  // question falls back to spelling.
  EXPECT_EQ(Types(*c), (std::vector<std::string>{"single_choice", "fill_blank", "single_choice",
                                                 "fill_blank", "single_choice"}));
  // A choice shows the word and asks for its meaning; a spelling question does the reverse.
  EXPECT_EQ(c->questions[0].prompt, "w0");
  EXPECT_EQ(c->questions[1].prompt, "m1");
  EXPECT_EQ(Text("SELECT status FROM vocab_check WHERE id = ?", int64_t(c->check_id)), "open");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state"), 0) << "a check is no showing";

  // Searches the serialised check for the field names of the answer key. The name "word" is
  // searched with its quotes, so that it matches only as a complete JSON string.
  const std::string json = base::json::Write(ToJSON(*c));
  for (const char* key : {"answerIdx", "itemId", "meaning", "\"word\"", "answers"}) {
    EXPECT_EQ(json.find(key), std::string::npos) << key << " leaks in " << json;
  }
}

TEST_F(CheckTest, ChoiceNeedsThreeOtherMeanings) {
  // Four is the smallest set that can offer choices: every question has to use all four meanings,
  // the right one and three others.
  const uint64_t four = BuildWords(4, "four");
  auto c = store_->StartCheck(four, "choice", 0);
  ASSERT_THAT(c, IsOk());
  for (const QuestionView& q : c->questions) {
    ASSERT_EQ(q.type, "single_choice");
    std::set<std::string> contents;
    for (const Option& o : q.options) contents.insert(o.content);
    EXPECT_EQ(contents, (std::set<std::string>{"m0", "m1", "m2", "m3"}));
  }
  // With three words only two other meanings are left, so the questions at positions 0 and 2
  // become spellings too.
  const uint64_t three = BuildWords(3, "three");
  auto s = store_->StartCheck(three, "mixed", 0);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(Types(*s), (std::vector<std::string>{"fill_blank", "fill_blank", "fill_blank"}));
  // Recall needs no wrong options, so the small set makes no difference to it.
  auto r = store_->StartCheck(three, "recall", 0);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(Types(*r), (std::vector<std::string>{"short_answer", "short_answer", "short_answer"}));
}

TEST_F(CheckTest, Limits) {
  // More words than the cap of 20, so the number of questions is decided by the limit and not by
  // the size of the set.
  const uint64_t set = BuildWords(25);
  struct Case {
    int64_t limit;
    size_t questions;
  };
  for (const Case& c : {Case{0, 10}, Case{-1, 10}, Case{50, 20}, Case{3, 3}}) {
    auto check = store_->StartCheck(set, "spell", c.limit);
    ASSERT_THAT(check, IsOk());
    EXPECT_EQ(check->questions.size(), c.questions) << "limit " << c.limit;
  }
}

TEST_F(CheckTest, StartRefusals) {
  const uint64_t one = BuildWords(1);
  struct Case {
    uint64_t set;
    const char* mode;
    const char* error;
  };
  // "Choice" is refused because mode names are case-sensitive, and this comes before the one-word
  // set is looked at. The id 9223372036854775808 is the first that does not fit a signed 64-bit
  // column, and it is reported unchanged.
  const Case cases[] = {
      {0, "", "setId is required"},
      {one, "Choice", "mode must be one of choice, spell, recall, mixed (or empty for mixed)"},
      {77, "", "vocabulary set 77 does not exist on this machine"},
      {uint64_t(1) << 63, "", "vocabulary set 9223372036854775808 does not exist on this machine"},
      {one, "", "the batch has 1 word(s): a check needs at least 2"},
  };
  for (const Case& c : cases) {
    auto r = store_->StartCheck(c.set, c.mode, 0);
    ASSERT_THAT(r, Not(IsOk())) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // None of the refusals may leave a check row behind.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_check"), 0);
}

TEST_F(CheckTest, SubmitMarksOnceAndAdvancesGradedWords) {
  const uint64_t set = BuildWords(3);
  auto c = store_->StartCheck(set, "recall", 0);
  ASSERT_THAT(c, IsOk());
  // Item of question 0 correct, question 1 without a verdict, question 2 wrong.
  const std::vector<Question> stored = Stored(c->check_id);
  // Index 9 here and index 7 among the verdicts belong to no question and must have no effect on
  // the marking. Question 0 gets two verdicts, of which the later one, correct, has to win.
  std::vector<AnswerInput> answers = {{0, "first"}, {1, "second"}, {2, "third"}, {9, "ignored"}};
  std::vector<SubjectiveInput> verdicts = {{0, "wrong"}, {0, "correct"}, {2, "wrong"}, {7, "x"}};
  // Separates the submission at 08:05 from the start at 08:00, so the stored times show which of
  // the two was used.
  Advance(std::chrono::minutes(5));
  auto r = store_->SubmitCheck(c->check_id, answers, verdicts, 61);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->score, 1);
  EXPECT_EQ(r->max_score, 3);
  EXPECT_EQ(r->correct_count, 1);
  EXPECT_EQ(r->item_count, 3);
  EXPECT_EQ(r->time_spent_seconds, 61);
  EXPECT_EQ(r->ungraded, std::vector<int64_t>{1});
  // An unjudged answer is written with isCorrect null, not false. Its word's meaning is listed
  // under answers for comparison.
  EXPECT_EQ(base::json::Write(ToJSON(r->results[1])),
            R"({"idx":1,"typeName":"short_answer","stem":")" + stored[1].word +
                R"(","studentAnswer":"second","answers":[")" + stored[1].meaning +
                R"("],"isCorrect":null,"awarded":0,"score":1})");

  EXPECT_EQ(Int("SELECT total FROM vocab_state WHERE item_id = ?", int64_t(stored[0].item_id)), 1);
  // Two days after the submission, which matches the stability of 2 that a first right answer
  // gives.
  EXPECT_EQ(
      Text("SELECT next_review FROM vocab_state WHERE item_id = ?", int64_t(stored[0].item_id)),
      "2025-03-03T08:05:00Z");
  // No card was shown before, so the submission itself counts as the first sighting.
  EXPECT_EQ(
      Text("SELECT first_seen FROM vocab_state WHERE item_id = ?", int64_t(stored[0].item_id)),
      "2025-03-01T08:05:00Z");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state WHERE item_id = ?", int64_t(stored[1].item_id)),
            0)
      << "an unjudged word keeps its schedule";
  // A wrong answer at a word's first check creates its state but counts no lapse.
  EXPECT_EQ(Int("SELECT lapses FROM vocab_state WHERE item_id = ?", int64_t(stored[2].item_id)), 0);
  EXPECT_EQ(Text("SELECT status || '|' || correct || '|' || score || '|' || max_score || '|' || "
                 "seconds FROM vocab_check"),
            "submitted|1|1|3|61");
  EXPECT_EQ(Text("SELECT answers FROM vocab_check"),
            R"([{"idx":0,"answer":"first"},{"idx":1,"answer":"second"},)"
            R"({"idx":2,"answer":"third"},{"idx":9,"answer":"ignored"}])");

  const std::string before = States();
  // Passes 5 seconds instead of 61, so a second submission that wrote to the check would be
  // noticed below.
  auto again = store_->SubmitCheck(c->check_id, answers, verdicts, 5);
  ASSERT_THAT(again, Not(IsOk()));
  EXPECT_EQ(again.error().message(),
            "vocabulary check " + std::to_string(c->check_id) + " was already submitted");
  EXPECT_EQ(States(), before);
  EXPECT_EQ(Int("SELECT seconds FROM vocab_check"), 61);
}

TEST_F(CheckTest, SubmitKeepsTheSeenCountAndAnsweredRightWordsAreRemembered) {
  const uint64_t set = BuildWords(5);
  // Items 1 to 5 are the words just built, and each now has a seen count of 1.
  ASSERT_THAT(store_->TouchSeen({1, 2, 3, 4, 5}), IsOk());
  auto c = store_->StartCheck(set, "", 0);
  ASSERT_THAT(c, IsOk());
  auto r = store_->SubmitCheck(c->check_id, RightAnswers(c->check_id), {}, 0);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->score, 5);
  EXPECT_EQ(r->correct_count, 5);
  // A seen count that is still 1 shows that neither starting nor submitting a check counts as a
  // showing. The first sighting also keeps its time.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state WHERE seen = 1 AND total = 1 AND correct = 1 "
                "AND stability = 2 AND first_seen = '2025-03-01T08:00:00Z'"),
            5);
}

TEST_F(CheckTest, AFailedStateWriteLeavesEverythingAsItWas) {
  const uint64_t set = BuildWords(5);
  auto c = store_->StartCheck(set, "spell", 0);
  ASSERT_THAT(c, IsOk());
  const std::vector<Question> stored = Stored(c->check_id);
  ASSERT_EQ(stored.size(), 5u);
  const std::string third = std::to_string(stored[2].item_id);
  // The third word's state write fails, whether it inserts or updates.
  ASSERT_THAT(Sql().Lock()->Exec("CREATE TABLE fault (item_id INTEGER)"), IsOk());
  // A trigger's text cannot take bound values, so the failing item's id goes into a table for the
  // triggers to look up.
  ASSERT_TRUE(
      Sql().Lock()->Run("INSERT INTO fault VALUES (?)", int64_t(stored[2].item_id)).has_value());
  Exec(R"sql(
    CREATE TRIGGER fail_insert BEFORE INSERT ON vocab_state
    WHEN NEW.item_id IN (SELECT item_id FROM fault) BEGIN SELECT RAISE(ABORT, 'disk says no'); END;
    CREATE TRIGGER fail_update BEFORE UPDATE ON vocab_state
    WHEN NEW.item_id IN (SELECT item_id FROM fault) BEGIN SELECT RAISE(ABORT, 'disk says no'); END;
  )sql");
  const std::string before = States();

  // RAISE(ABORT) undoes just the failing statement, so the states already written for the first
  // two words disappear only if SubmitCheck rolls back its transaction.
  auto failed = store_->SubmitCheck(c->check_id, RightAnswers(c->check_id), {}, 30);
  ASSERT_THAT(failed, Not(IsOk()));
  EXPECT_EQ(failed.error().message(), "vocabulary store: save state " + third + ": disk says no");
  EXPECT_EQ(States(), before);
  // The check has to stay open and without verdicts, otherwise the retry below would be refused.
  EXPECT_EQ(Text("SELECT status || '|' || verdicts FROM vocab_check"), "open|");

  Exec("DROP TRIGGER fail_insert; DROP TRIGGER fail_update;");
  auto retried = store_->SubmitCheck(c->check_id, RightAnswers(c->check_id), {}, 30);
  ASSERT_THAT(retried, IsOk());
  // Had the first two words kept their states from the failed attempt, their total would now be 2.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state WHERE total = 1 AND correct = 1"), 5)
      << "every word marked exactly once";
  EXPECT_EQ(Text("SELECT status FROM vocab_check"), "submitted");
}

TEST_F(CheckTest, OverlappingSubmissionsMarkOnce) {
  const uint64_t set = BuildWords(6);
  auto c = store_->StartCheck(set, "spell", 0);
  ASSERT_THAT(c, IsOk());
  const std::vector<AnswerInput> answers = RightAnswers(c->check_id);
  std::atomic<int> succeeded{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The threads use the check, the answers and the counters by reference, so they are joined
    // before any of these goes out of scope.
    threads.emplace_back([&] {
      auto r = store_->SubmitCheck(c->check_id, answers, {}, 1);
      if (r.has_value()) {
        ++succeeded;
      } else if (r.error().message() ==
                 "vocabulary check " + std::to_string(c->check_id) + " was already submitted") {
        ++refused;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(succeeded.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  // All six words are marked once; a second marking that got through would leave a total of 2.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state WHERE total = 1"), 6);
}

TEST_F(CheckTest, SubmitRefusals) {
  struct Case {
    uint64_t check;
    const char* error;
  };
  // The last id is the largest unsigned 64-bit value. It has to be reported as not existing and
  // with all its digits, not as -1.
  const Case cases[] = {
      {0, "checkId is required"},
      {5, "vocabulary check 5 does not exist on this machine"},
      {~uint64_t{0}, "vocabulary check 18446744073709551615 does not exist on this machine"},
  };
  for (const Case& c : cases) {
    auto r = store_->SubmitCheck(c.check, {}, {}, 0);
    ASSERT_THAT(r, Not(IsOk())) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace
}  // namespace desktop::vocab
