/*
 * Exercises Store::Archive, Store::MarkReported and Store::ReportedRecord through the public calls
 * that lead up to them: sets are built, checks are started and submitted, and the outcome is
 * compared with what the store returns and with the rows it leaves. A check has to go from open to
 * submitted before it can be archived, and once it is marked as reported Archive refuses it.
 * Expected texts rely on the fixture naming its words w0/m0 upwards, and on a fresh store handing
 * out item ids from 1.
 */
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_test_util.h"

namespace desktop::vocab {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using testing::StoreTest;

class ArchiveTest : public StoreTest {
 protected:
  // A submitted recall check over the set's first words: verdicts by index.
  uint64_t SubmittedRecall(uint64_t set, std::vector<SubjectiveInput> verdicts, int64_t limit) {
    auto c = store_->StartCheck(set, "recall", limit);
    EXPECT_THAT(c, IsOk());
    // Returning 0 keeps the lines below from reading a check that was never made; the expectation
    // above has already recorded the failure.
    if (!c) return 0;
    std::vector<AnswerInput> answers;
    // The same answer text goes to each question, so results differ only through the verdicts
    // passed in, and an index without a verdict stays ungraded.
    for (const QuestionView& q : c->questions) answers.push_back({q.idx, "my own words"});
    auto r = store_->SubmitCheck(c->check_id, answers, verdicts, 10);
    EXPECT_THAT(r, IsOk());
    return c->check_id;
  }
};

TEST_F(ArchiveTest, CopiesTheWordsInBuildOrderWithTheirSchedules) {
  std::vector<Word> words = {{"osmosis", "water moving", "Water moves.", ""},
                             {"lysis", "bursting", "", ""},
                             {"turgor", "pressure", "", ""}};
  auto built = store_->Build("Cells", 3, 12, "en", "ch. 1", words);
  ASSERT_THAT(built, IsOk());
  // Item 2 is "lysis". Being shown once gives it a seen count but no review time, so it still
  // counts as new below, next to the untouched "osmosis".
  ASSERT_THAT(store_->TouchSeen({2}), IsOk());
  // Gives "turgor" a review time one hour before the fixture's clock, which starts at 08:00, so it
  // is the single due word.
  Exec(
      "INSERT INTO vocab_state (item_id, stability, next_review, correct, total, lapses) "
      "VALUES (3, 0.5, '2025-03-01T07:00:00Z', 0, 2, 1)");

  // A check id of 0 archives the set alone, so the result is expected to carry no check.
  auto a = store_->Archive(built->set_id, 0);
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ(a->set_title, "Cells");
  EXPECT_EQ(a->chapter_id, 12u);
  EXPECT_EQ(a->syllabus_id, 3u);
  EXPECT_EQ(a->lang, "en");
  EXPECT_EQ(a->source_ref, "ch. 1");
  EXPECT_EQ(a->new_count, 2);
  EXPECT_EQ(a->due_count, 1);
  ASSERT_EQ(a->words.size(), 3u);
  EXPECT_EQ(a->words[0].word, "osmosis");
  EXPECT_EQ(a->words[0].example, "Water moves.");
  EXPECT_EQ(a->words[0].seen, 0);
  EXPECT_EQ(a->words[1].seen, 1);
  EXPECT_EQ(a->words[2].stability, 0.5);
  EXPECT_EQ(a->words[2].next_review_at, "2025-03-01T07:00:00Z");
  EXPECT_EQ(a->words[2].lapses, 1);
  EXPECT_FALSE(a->check.has_value());

  // The counts agree with the cards'.
  auto d = store_->Draw(built->set_id, 0);
  ASSERT_THAT(d, IsOk());
  EXPECT_EQ(d->due_count, a->due_count);
  EXPECT_EQ(d->new_count, a->new_count);
}

TEST_F(ArchiveTest, KeepsOnlyGradedResultsWithTheirVerdicts) {
  const uint64_t set = BuildWords(6);
  const uint64_t check = SubmittedRecall(set,
                                         {{0, "correct", 0, "good"},
                                          {1, "partial", 0, ""},
                                          {2, "wrong", 0, ""},
                                          {3, "partial", 1, "half"}},
                                         6);
  // Two-point questions would make "partial" with award 1 a partial result;
  // with one point the award equals the score yet the verdict stays partial.
  auto a = store_->Archive(set, check);
  ASSERT_THAT(a, IsOk());
  ASSERT_TRUE(a->check.has_value());
  EXPECT_EQ(a->check->check_id, check);
  ASSERT_EQ(a->check->results.size(), 4u) << "two recall answers had no verdict";
  struct Want {
    const char* verdict;
    int64_t awarded;
    const char* comment;
  };
  // Index 1 was judged partial with nothing awarded and comes back as wrong. Index 0 was passed an
  // award of 0, yet a correct verdict earns the full point.
  const Want want[] = {
      {"correct", 1, "good"}, {"wrong", 0, ""}, {"wrong", 0, ""}, {"partial", 1, "half"}};
  for (size_t i = 0; i < 4; ++i) {
    const ArchiveResult& r = a->check->results[i];
    EXPECT_EQ(r.verdict, want[i].verdict) << i;
    EXPECT_EQ(r.awarded, want[i].awarded) << i;
    EXPECT_EQ(r.comment, want[i].comment) << i;
    EXPECT_EQ(r.mode, "recall");
    EXPECT_EQ(r.answer, "my own words");
    // Result i holding word w<i> shows that the results stay in question order and that new words
    // are drawn in build order.
    EXPECT_EQ(r.word, "w" + std::to_string(i));
    EXPECT_EQ(r.meaning, "m" + std::to_string(i));
    EXPECT_EQ(r.score, 1);
  }
}

TEST_F(ArchiveTest, RefusesChecksThatCannotBeReported) {
  const uint64_t set = BuildWords(3, "one");
  const uint64_t other = BuildWords(3, "two");
  auto open = store_->StartCheck(set, "spell", 0);
  ASSERT_THAT(open, IsOk());
  // No verdicts are needed to submit: this check counts as submitted with all its answers
  // ungraded.
  const uint64_t submitted = SubmittedRecall(other, {}, 0);
  const uint64_t reported = SubmittedRecall(set, {{0, "correct"}}, 0);
  ASSERT_THAT(store_->MarkReported(reported, 9001), IsOk());
  struct Case {
    uint64_t set;
    uint64_t check;
    // A std::string, since several messages contain ids that are known only at run time.
    std::string error;
  };
  // Each check row can fail for one reason only: the foreign check is already submitted, and the
  // open and the reported one do belong to the set, so no other refusal can hide the message under
  // test.
  const Case cases[] = {
      {0, 0, "setId is required"},
      {99, 0, "vocabulary set 99 does not exist on this machine"},
      {set, 42, "vocabulary check 42 does not exist on this machine"},
      {set, submitted,
       fmt::format("vocabulary check {} belongs to batch {}, not {}", submitted, other, set)},
      {set, open->check_id,
       fmt::format("vocabulary check {} has not been submitted yet — mark it before reporting",
                   open->check_id)},
      {set, reported,
       fmt::format("vocabulary check {} was already reported as learning record 9001", reported)},
  };
  for (const Case& c : cases) {
    auto a = store_->Archive(c.set, c.check);
    ASSERT_THAT(a, Not(IsOk())) << c.error;
    EXPECT_EQ(a.error().message(), c.error);
  }
}

TEST_F(ArchiveTest, MarkReportedKeepsScoresAndDropsTheTexts) {
  const uint64_t set = BuildWords(3);
  const uint64_t check = SubmittedRecall(set, {{0, "correct"}, {1, "correct"}}, 0);
  auto before = store_->ReportedRecord(check);
  ASSERT_THAT(before, IsOk());
  EXPECT_FALSE(before->reported);

  // Record ids from the platform are unsigned and may pass SQLite's range.
  const uint64_t huge = ~uint64_t{0} - 1;
  ASSERT_THAT(store_->MarkReported(check, huge), IsOk());
  auto after = store_->ReportedRecord(check);
  ASSERT_THAT(after, IsOk());
  EXPECT_TRUE(after->reported);
  // The value is 18446744073709551614, too large for a signed 64-bit column, so equality shows
  // that it survives storage unchanged.
  EXPECT_EQ(after->record_id, huge);
  // The empty places between the bars are the cleared questions, answers and verdicts. Two right
  // answers to three one-point questions leave score 2, correct 2, maximum 3 and count 3.
  EXPECT_EQ(Text("SELECT status || '|' || questions || '|' || answers || '|' || verdicts || '|' "
                 "|| score || '|' || correct || '|' || max_score || '|' || item_count "
                 "FROM vocab_check"),
            "reported||||2|2|3|3");

  // Asking about id 0 or an unknown check is no error, it is just not reported; marking such a
  // check is refused further down.
  auto none = store_->ReportedRecord(0);
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->reported);
  auto unknown = store_->ReportedRecord(77);
  ASSERT_THAT(unknown, IsOk());
  EXPECT_FALSE(unknown->reported);

  auto missing = store_->MarkReported(77, 1);
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "vocabulary check 77 does not exist on this machine");
  auto zero = store_->MarkReported(0, 1);
  ASSERT_THAT(zero, Not(IsOk()));
  EXPECT_EQ(zero.error().message(), "checkId is required");
}

TEST(ArchiveModeTest, NamesTheModeOfEachType) {
  EXPECT_EQ(ArchiveMode("fill_blank"), "spell");
  EXPECT_EQ(ArchiveMode("short_answer"), "recall");
  EXPECT_EQ(ArchiveMode("single_choice"), "choice");
  // A type outside the three known ones is expected back in lower case.
  EXPECT_EQ(ArchiveMode("Structured"), "structured");
}

}  // namespace
}  // namespace desktop::vocab
