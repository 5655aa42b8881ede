/*
 * Runs the vocabulary tools in the order a session would, build, then draw or check, then report,
 * and looks at what is posted and what stays in the local database. The fixture's platform_
 * supplies the replies and keeps the requests, while the tools of one test share one store. Sets
 * are numbered from 1 in the order they are built, which is why the inputs can name setId 1 or 2
 * directly. After a report the tests compare the posted body, the vocab_check row and the
 * warnings.
 */
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/vocab/learning_record.h"
#include "clients/agent/desktop/internal/tools/vocab/tools_test_util.h"
#include "clients/agent/desktop/internal/tools/vocab/vocabulary_tools.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using testing::Json;
using testing::VocabToolsTest;

// Written out instead of using kLearningRecordCreatePath, so a change of that constant makes these
// tests fail.
constexpr char kCreate[] = "/v1/learningRecord/create";

class ReportTest : public VocabToolsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, and the reply below is only the default: a test may replace it
    // later, as those for a missing id and for a refusal do.
    VocabToolsTest::SetUp();
    platform_.Data(kCreate, R"({"id":555,"title":"Cells"})");
  }

  // Cells, chapter 7 of syllabus 3, four words.
  void BuildCells() {
    // A failed ASSERT here leaves only this helper, so the test that called it still goes on after
    // a failed build.
    ASSERT_TRUE(Run(kVocabularyBuild,
                    R"({"title":"Cells","chapterId":7,"syllabusId":3,"sourceRef":"p. 4",)"
                    R"("words":[{"word":"osmosis","meaning":"water moving","example":"Ex."},)"
                    R"({"word":"lysis","meaning":"bursting"},{"word":"turgor","meaning":"push"},)"
                    R"({"word":"diffusion","meaning":"spreading"}]})")
                    .has_value());
  }

  // A recall check over `n` words of set 1 with verdicts for the first
  // `graded` (correct for even indexes, wrong for odd), submitted.
  uint64_t SubmittedRecall(int n, int graded) {
    // Recall is used because it alone takes verdicts, so `graded` decides how many questions end
    // up judged. With n = 6 and graded = 4, all six get an answer, questions 0 to 3 get correct,
    // wrong, correct, wrong, and 4 and 5 stay ungraded. Doubled braces in the format strings stand
    // for single ones in the JSON.
    base::json::Value check =
        RunOk(kVocabularyCheckStart, fmt::format(R"({{"setId":1,"mode":"recall","limit":{}}})", n));
    std::string answers, verdicts;
    for (int i = 0; i < n; ++i) {
      // The comma goes before each item except the first, so the list has no trailing comma, which
      // JSON does not allow.
      answers += fmt::format(R"({}{{"idx":{},"answer":"in my own words"}})", i ? "," : "", i);
      if (i < graded) {
        verdicts += fmt::format(R"({}{{"idx":{},"verdict":"{}"}})", i ? "," : "", i,
                                i % 2 == 0 ? "correct" : "wrong");
      }
    }
    const uint64_t id = *check.Find("checkId")->GetUint64();
    RunOk(
        kVocabularyCheckSubmit,
        fmt::format(R"({{"checkId":{},"answers":[{}],"subjective":[{}]}})", id, answers, verdicts));
    return id;
  }

  // The body of the one request posted since `before`.
  base::json::Value PostedBody(size_t before) {
    auto request = platform_.RequestSince(before);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(request.path, std::string("/api") + kCreate);
    return Json(request.body);
  }
};

// Shows how arguments arrive in the body: " Day 1 " is trimmed, the blank difficulties vanish, and
// a selfRating of 6 is sent as it is. Dealing one card gives the first word seen 1, yet newCount
// remains 4, so a dealt word still counts as new. With no check taken, the vocab_check table has
// to stay empty.
TEST_F(ReportTest, CardsOnlySessionSendsTheArchiveAndLeavesNoTrace) {
  BuildCells();
  ASSERT_TRUE(Run(kVocabularyDraw, R"({"setId":1,"limit":1})").has_value());
  auto r = Run(kVocabularyReport,
               R"({"setId":1,"activityType":"practice","title":" Day 1 ","summary":" fine ",)"
               R"("difficulties":"  ","nextSteps":"more","selfRating":6,"durationMinutes":12,)"
               R"("goalId":5,"taskId":8})");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(*r, R"({"id":555,"title":"Cells"})") << "the reply's data as sent";
  EXPECT_EQ(PostedBody(0),
            Json(R"({"activityType":"practice","title":"Day 1","recordType":"session",)"
                 R"("snapshotType":"vocabulary","snapshot":{"setTitle":"Cells","chapterId":7,)"
                 R"("syllabusId":3,"lang":"en","sourceRef":"p. 4","learned":[)"
                 R"({"word":"osmosis","meaning":"water moving","example":"Ex.","seen":1},)"
                 R"({"word":"lysis","meaning":"bursting"},{"word":"turgor","meaning":"push"},)"
                 R"({"word":"diffusion","meaning":"spreading"}],"dueCount":0,"newCount":4},)"
                 R"("syllabusId":3,"chapterId":7,"summary":"fine","nextSteps":"more",)"
                 R"("goalId":5,"taskId":8,"selfRating":6,"durationMinutes":12})"));
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_check"), 0);
  EXPECT_TRUE(warnings().empty());
}

// Searches the raw request text, where key order is visible. setTitle comes before chapterId,
// which sorted keys would turn round, so the match fails if the snapshot is sorted along with the
// body.
TEST_F(ReportTest, SnapshotKeepsItsKeyOrderInsideTheBody) {
  BuildCells();
  ASSERT_TRUE(Run(kVocabularyReport, R"({"setId":1})").has_value());
  const std::string body = platform_.OnlyRequest().body;
  EXPECT_NE(body.find(R"("snapshot":{"setTitle":"Cells","chapterId":7,"syllabusId":3,)"
                      R"("lang":"en","sourceRef":"p. 4","learned":[{"word":"osmosis",)"
                      R"("meaning":"water moving","example":"Ex."})"),
            std::string::npos)
      << body;
}

TEST_F(ReportTest, AnchorsAndDefaults) {
  BuildCells();
  // The second batch gets setId 2 and has neither chapter nor syllabus, so there is nothing to
  // fall back on.
  ASSERT_TRUE(Run(kVocabularyBuild, R"({"title":"Loose","words":[{"word":"a","meaning":"b"}]})")
                  .has_value());
  struct Case {
    const char* name;
    const char* input;
    const char* title;
    const char* activity;
    const char* syllabus;  // nullptr: key absent
    const char* chapter;
  };
  const Case cases[] = {
      {"anchors from the set", R"({"setId":1})", "Cells", "review", "3", "7"},
      {"an argument wins", R"({"setId":1,"chapterId":12})", "Cells", "review", "3", "12"},
      {"both zero everywhere", R"({"setId":2})", "Loose", "review", nullptr, nullptr},
      {"blank title and activity", R"({"setId":2,"title":"  ","activityType":" \t"})", "Loose",
       "review", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = platform_.request_count();
    ASSERT_THAT(Run(kVocabularyReport, c.input), IsOk()) << c.name;
    base::json::Value body = PostedBody(before);
    EXPECT_EQ(body.Find("title")->AsString(), c.title) << c.name;
    EXPECT_EQ(body.Find("activityType")->AsString(), c.activity) << c.name;
    const base::json::Value* syllabus = body.Find("syllabusId");
    const base::json::Value* chapter = body.Find("chapterId");
    if (c.syllabus) {
      ASSERT_NE(syllabus, nullptr) << c.name;
      // Compares the number as it is written in the body, so an id sent in another form, such as
      // 3.0, would fail.
      EXPECT_EQ(syllabus->NumberText(), c.syllabus) << c.name;
    } else {
      EXPECT_EQ(syllabus, nullptr) << c.name;
    }
    if (c.chapter) {
      ASSERT_NE(chapter, nullptr) << c.name;
      EXPECT_EQ(chapter->NumberText(), c.chapter) << c.name;
    } else {
      EXPECT_EQ(chapter, nullptr) << c.name;
    }
    // With no check and no such arguments, these keys must be absent and not sent as zero or empty
    // text.
    for (const char* key : {"questionsAttempted", "questionsCorrect", "summary", "goalId"}) {
      EXPECT_EQ(body.Find(key), nullptr) << c.name << ": " << key;
    }
    EXPECT_EQ(body.Find("snapshot")->Find("checked"), nullptr) << c.name;
  }
}

// Six questions are answered but only four judged, so four are attempted, two are correct and the
// snapshot lists four results. The local row still counts all six: its score is 2 out of 6.
TEST_F(ReportTest, ACheckIsArchivedWithoutItsUngradedQuestionsAndReceipted) {
  ASSERT_TRUE(Run(kVocabularyBuild, R"({"title":"Six","words":[{"word":"w0","meaning":"m0"},)"
                                    R"({"word":"w1","meaning":"m1"},{"word":"w2","meaning":"m2"},)"
                                    R"({"word":"w3","meaning":"m3"},{"word":"w4","meaning":"m4"},)"
                                    R"({"word":"w5","meaning":"m5"}]})")
                  .has_value());
  const uint64_t check = SubmittedRecall(6, 4);
  auto r = Run(kVocabularyReport, fmt::format(R"({{"setId":1,"checkId":{}}})", check));
  ASSERT_THAT(r, IsOk());
  base::json::Value body = PostedBody(0);
  EXPECT_EQ(body.Find("questionsAttempted")->NumberText(), "4");
  EXPECT_EQ(body.Find("questionsCorrect")->NumberText(), "2");
  const auto& checked = body.Find("snapshot")->Find("checked")->AsArray();
  ASSERT_EQ(checked.size(), 4u);
  EXPECT_EQ(checked[1],
            Json(R"({"word":"w1","meaning":"m1","mode":"recall",)"
                 R"("answer":"in my own words","verdict":"wrong","awarded":0,"score":1})"));

  // In SQL, joining with || gives NULL as soon as one part is NULL, so this match also shows that
  // questions, answers and verdicts were emptied to "" and not to NULL. Status, record id, score
  // and maximum are kept.
  EXPECT_EQ(Text("SELECT status || '|' || learning_record_id || '|' || questions || '|' || "
                 "answers || '|' || verdicts || '|' || score || '|' || max_score FROM vocab_check"),
            "reported|555||||2|6");
  EXPECT_TRUE(warnings().empty());

  // Reported once: the second report posts nothing and names the record.
  auto again = Run(kVocabularyReport, fmt::format(R"({{"setId":1,"checkId":{}}})", check));
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, R"({"alreadyReported":true,"id":555})");
  // Still one request, counted over both reports.
  EXPECT_EQ(platform_.request_count(), 1u);
}

// The second call names both a missing set and an open check, and the error is about the set, so
// the set is looked up first.
TEST_F(ReportTest, AnOpenCheckPostsNothing) {
  BuildCells();
  ASSERT_TRUE(Run(kVocabularyCheckStart, R"({"setId":1})").has_value());
  EXPECT_EQ(RunError(kVocabularyReport, R"({"setId":1,"checkId":1})"),
            "vocabulary check 1 has not been submitted yet — mark it before reporting");
  EXPECT_EQ(RunError(kVocabularyReport, R"({"setId":2,"checkId":1})"),
            "vocabulary set 2 does not exist on this machine");
  EXPECT_EQ(platform_.request_count(), 0u);
}

// The platform has accepted the record, so the report succeeds and returns the reply as sent.
// Without an id there is no receipt to store: the check stays "submitted" and a warning says why.
TEST_F(ReportTest, AReplyWithoutAnIdLeavesTheCheckSubmittedWithAWarning) {
  BuildCells();
  const uint64_t check = SubmittedRecall(2, 2);
  platform_.Data(kCreate, R"({"title":"Cells"})");
  auto r = Run(kVocabularyReport, fmt::format(R"({{"setId":1,"checkId":{}}})", check));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(*r, R"({"title":"Cells"})");
  EXPECT_EQ(Text("SELECT status FROM vocab_check"), "submitted");
  EXPECT_EQ(warnings(),
            std::vector<std::string>{fmt::format(
                "warning: vocabulary check {}: could not read the new record id: the reply's "
                "data has no id",
                check)});
}

TEST_F(ReportTest, AReceiptThatCannotBeSavedIsAWarning) {
  BuildCells();
  const uint64_t check = SubmittedRecall(2, 2);
  // The trigger stops just the update that sets the status to 'reported'. It is created after the
  // check was submitted, and its text "read-only" comes back at the end of the warning.
  Exec(R"sql(
    CREATE TRIGGER no_receipt BEFORE UPDATE ON vocab_check WHEN NEW.status = 'reported'
    BEGIN SELECT RAISE(ABORT, 'read-only'); END;
  )sql");
  auto r = Run(kVocabularyReport, fmt::format(R"({{"setId":1,"checkId":{}}})", check));
  // The record already exists on the platform, so a failure to note it locally must not turn the
  // report into an error.
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(*r, R"({"id":555,"title":"Cells"})");
  EXPECT_EQ(warnings(), std::vector<std::string>{fmt::format(
                            "warning: vocabulary check {}: receipt not saved: vocabulary store: "
                            "mark reported: read-only",
                            check)});
  EXPECT_EQ(Text("SELECT status FROM vocab_check"), "submitted");
}

// Here the platform took nothing, so unlike the two cases above the report fails, with the
// platform's own message. The check keeps the status "submitted", the one from which a report is
// made.
TEST_F(ReportTest, APlatformRefusalFailsTheReportAndKeepsTheCheck) {
  BuildCells();
  const uint64_t check = SubmittedRecall(2, 2);
  platform_.Refuse(kCreate, 4003, "snapshot too large");
  EXPECT_EQ(RunError(kVocabularyReport, fmt::format(R"({{"setId":1,"checkId":{}}})", check)),
            "snapshot too large");
  EXPECT_EQ(Text("SELECT status FROM vocab_check"), "submitted");
}

TEST_F(ReportTest, SignedOutSendsNothing) {
  BuildCells();
  // Replaces the tools with a set whose credentials are empty but which uses the same store. Set 1
  // is therefore still found, and the error can only be about signing in.
  tools_ = NewVocabularyTools(
      [] { return PlatformCredentials{}; },
      {.store = [this]() -> base::Result<std::shared_ptr<vocab::Store>> { return shared_; }});
  EXPECT_EQ(RunError(kVocabularyReport, R"({"setId":1})"), kNoCredentialsMessage);
  EXPECT_EQ(platform_.request_count(), 0u);
}

}  // namespace
}  // namespace desktop::tools
