/*
 * Pins down which calls validation refuses and the exact words it uses. The table test drives
 * ValidateArgs with JSON text against the real catalogue, so a change to a tool's schema can
 * change the expected messages here. Smaller tests call the key check and the required check
 * alone, and the last one calls ValidateArgs from several threads at once.
 */
#include "pkg/tooldesc/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"

namespace tooldesc {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

// Both reasons are spliced into the expected messages and compared word for word, so rewording a
// retired parameter's reason means changing it here as well.
constexpr const char* kStemReason =
    "question text lives in the question document (question_doc_save) and zn_question.stem is "
    "derived from it on every structure save";
constexpr const char* kContentsReason =
    "parts live in the question document as item payloads (question_doc_save)";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Bad JSON in a case
// is therefore reported with its text, and the test goes on with an empty object.
base::json::Object Args(std::string_view json) {
  base::Result<base::json::Value> v = base::json::Parse(json);
  EXPECT_TRUE(v && v->is_object()) << json;
  return v && v->is_object() ? v->AsObject() : base::json::Object();
}

// An empty `error` chooses the passing branch in the loop; any other text must equal the whole
// message, not just part of it.
struct Case {
  const char* tool;
  std::string args;
  std::string error;  // empty: the call passes
};

TEST(ValidateArgsTest, Cases) {
  // Written without braces so that a case can append one more member. All required values are
  // present, so adding "STEM" leaves the retired name as the only reason to refuse.
  const std::string kQuestionEditOk =
      R"("id": 1, "syllabusId": 2, "difficult": 3, "pastPaperId": 4, "indexInPastPaper": 5)";
  // Holds every required value except the year, which makes "year is required" the expected
  // answer.
  const std::string kPastPaperEdit =
      R"("id": 1, "name": "P1", "syllabusId": 2, "paperCodeId": 3, "paperSeriesId": 4, "questionNumber": 5)";
  const std::vector<Case> kCases = {
      // Tools outside the catalogue pass with anything.
      {"web_search", R"({"anything": 1, "stem": "x"})", ""},
      {"homework_upload", R"({"source": "a.png", "x": null})", ""},
      {"ask_followup_question", "{}", ""},

      // Unknown names: sorted, quoted, with the sorted allowed list.
      {"class_list", R"({"size": 2, "page": 1})",
       "class_list: unknown parameters \"page\", \"size\" — allowed: classType, fields, pageIndex, "
       "pageSize. Parameters outside the schema are rejected."},
      {"class_list", R"({"x": 1})",
       "class_list: unknown parameter \"x\" — allowed: classType, fields, pageIndex, pageSize. "
       "Parameters outside the schema are rejected."},
      {"class_list", R"({"a\"b\\c\n": 1})",
       "class_list: unknown parameter \"a\\\"b\\\\c\\n\" — allowed: classType, fields, pageIndex, "
       "pageSize. Parameters outside the schema are rejected."},
      {"exam_node_list", R"({"syllabusId": 1, "pageIndex": 1})",
       "exam_node_list: unknown parameter \"pageIndex\" — allowed: fields, syllabusId. Parameters "
       "outside the schema are rejected."},
      {"user_get", R"({"id": 5})",
       "user_get: unknown parameter \"id\" — allowed: fields. Parameters outside the schema are "
       "rejected."},
      {"teacher_application_status", R"({"a": 1})",
       "teacher_application_status: unknown parameter \"a\" — allowed: . Parameters outside the "
       "schema are rejected."},
      {"teacher_application_status", "{}", ""},
      // Key errors come before required errors.
      {"class_edit", R"({"x": 1})",
       "class_edit: unknown parameter \"x\" — allowed: id, name. Parameters outside the schema are "
       "rejected."},

      // Retired names, in any letter case, with the table's spelling and reason.
      {"question_edit", "{" + kQuestionEditOk + R"(, "STEM": "x"})",
       std::string("question_edit: parameter \"stem\" is retired — ") + kStemReason +
           ". Do not send it."},
      {"question_edit", "{" + kQuestionEditOk + R"(, "stem": "x"})",
       std::string("question_edit: parameter \"stem\" is retired — ") + kStemReason +
           ". Do not send it."},
      {"question_create", R"({"questionContents": [], "syllabusId": 1})",
       std::string("question_create: parameter \"questionContents\" is retired — ") +
           kContentsReason + ". Do not send it."},
      // A retired name wins over unknown names met before it.
      {"question_delete", R"({"aaa": 1, "Stem": "x", "id": 1})",
       std::string("question_delete: parameter \"stem\" is retired — ") + kStemReason +
           ". Do not send it."},
      // A retired name that is a property of the tool is an ordinary argument.
      {"question_list", R"({"stem": "photosynthesis"})", ""},
      {"question_edit", "{" + kQuestionEditOk + "}", ""},

      // Required values: the first missing one in the schema's order.
      {"question_create", R"({"syllabusId": 1, "pastPaperId": 2, "indexInPastPaper": 3})",
       "difficult is required"},
      {"question_create", "{}", "syllabusId is required"},
      {"past_paper_edit", "{" + kPastPaperEdit + "}", "year is required"},
      {"organisation_edit", R"({"id": 1})", "name is required"},
      {"qualification_edit", R"({"id": 1})", ""},
      {"chapter_list", "{}", "syllabusId is required"},
      {"teacher_application_reject", R"({"id": 9})", "adminNotes is required"},
      {"teacher_application_reject", R"({"id": 9, "adminNotes": "   "})", "adminNotes is required"},
      {"teacher_application_reject", R"({"id": 9, "adminNotes": "\u3000\t\n"})",
       "adminNotes is required"},
      {"teacher_application_reject", R"({"id": 9, "adminNotes": " no "})", ""},
      {"teacher_application_approve", R"({"id": 9})", ""},
      {"class_update_student_status", R"({"classId": 1, "userId": 2, "status": 0})",
       "status is required"},
      {"class_update_student_status", R"({"classId": 1, "userId": 2, "status": 4})", ""},
      {"class_delete", R"({"id": null})", "id is required"},
      {"class_delete", R"({"id": 0.0})", "id is required"},
      {"class_delete", R"({"id": -0e5})", "id is required"},
      {"class_delete", R"({"id": 1e-400})", ""},  // tiny, but not zero
      {"class_delete", R"({"id": -3})", ""},
      {"class_delete", R"({"id": "0"})", ""},  // a non-blank text is a value
      // Booleans, empty lists and empty objects are values.
      {"class_join", R"({"inviteCode": false})", ""},
      {"question_add_chapter", R"({"questionId": 1, "chapters": []})", ""},
      {"question_doc_save", R"({"questionId": 1, "version": 3, "doc": {}})", ""},
      // 0 counts where the schema gives "minimum": 0.
      {"question_doc_save", R"({"questionId": 1, "version": 0, "doc": {"root": {}}})", ""},
      {"question_doc_save", R"({"questionId": 1, "doc": {"root": {}}})", "version is required"},
      {"question_doc_save", R"({"questionId": 0, "version": 0, "doc": {}})",
       "questionId is required"},
      {"drill_flag", R"({"drillId": 1, "idx": 0, "vote": "bad"})", ""},
      {"drill_flag", R"({"drillId": 1, "vote": "bad"})", "idx is required"},
      {"drill_flag", R"({"drillId": 1, "idx": null, "vote": "bad"})", "idx is required"},
      // Schemas without a "required" key require nothing.
      {"question_list", "{}", ""},
      {"question_item_list", "{}", ""},
      {"homework_list", "{}", ""},
  };
  for (const Case& c : kCases) {
    // Names the tool and arguments in any failure below, since all cases share the same assertion
    // lines.
    SCOPED_TRACE(testing::Message() << c.tool << " " << c.args);
    base::Status got = ValidateArgs(c.tool, Args(c.args));
    if (c.error.empty()) {
      EXPECT_THAT(got, IsOk());
    } else {
      // Has to be an ASSERT: error() is read next and is there only for a failed status. A call
      // that wrongly passes therefore ends the whole table, and later cases do not run.
      ASSERT_THAT(got, Not(IsOk()));
      EXPECT_EQ(got.error().message(), c.error);
      EXPECT_TRUE(got.error().Is(base::ErrorKind::kInvalidArgument));
    }
  }
}

// The tool name "t" is not in the catalogue and need not be: ValidateKeys looks nothing up and
// only puts the name in its message.
TEST(ValidateKeysTest, WorksOnGivenLists) {
  // Out of order, so the "a, b" in the messages below shows that the allowed names are sorted for
  // output.
  std::vector<std::string> allowed = {"b", "a"};
  EXPECT_THAT(ValidateKeys("t", std::vector<std::string>{"a", "b"}, allowed), IsOk());
  // With no keys there is nothing to refuse, even when nothing is allowed.
  EXPECT_THAT(ValidateKeys("t", {}, {}), IsOk());
  base::Status got = ValidateKeys("t", std::vector<std::string>{"z", "c"}, allowed);
  EXPECT_EQ(got.error().message(),
            "t: unknown parameters \"c\", \"z\" — allowed: a, b. Parameters outside the schema are "
            "rejected.");
  // Names are quoted the Go way: invisible and invalid characters escaped.
  got = ValidateKeys("t", std::vector<std::string>{"\xff", "\u200b"}, allowed);
  // The names are sorted by their raw bytes before quoting: U+200B starts with byte 0xE2 in UTF-8,
  // so it comes before 0xFF although it was passed second.
  EXPECT_EQ(got.error().message(),
            "t: unknown parameters \"\\u200b\", \"\\xff\" — allowed: a, b. Parameters outside the "
            "schema are rejected.");
  // "c" is merely unknown and is passed over; "questioncontents" is the first retired name in key
  // order, so it is reported and "STEM" is not reached.
  got = ValidateKeys("t", std::vector<std::string>{"c", "questioncontents", "STEM"}, allowed);
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_THAT(got.error().message(),
              testing::StartsWith("t: parameter \"questionContents\" is retired"));
}

TEST(CheckRequiredTest, AloneAndOutsideTheCatalogue) {
  // A tool without rules passes even with no arguments at all.
  EXPECT_THAT(CheckRequired("web_search", {}), IsOk());
  // Unknown keys are not its business.
  EXPECT_TRUE(CheckRequired("class_delete", Args(R"({"id": 2, "x": 1})")).has_value());
  // goalId is present, so the check moves on to chapterId, the first required name without a
  // value.
  EXPECT_EQ(CheckRequired("knowledge_state_get", Args(R"({"goalId": 2})")).error().message(),
            "chapterId is required");
}

// When this test runs by itself, the threads also compete for the first use of the catalogue,
// where the allowlists are built.
TEST(ValidateArgsTest, ConcurrentCallersAgree) {
  std::vector<std::thread> threads;
  // One slot per thread, sized before any thread starts, so the threads count without a lock and
  // no element moves.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it; `failures` is shared by
    // reference and must outlive the threads.
    threads.emplace_back([t, &failures] {
      // An idx of 0 passes only through the schema's "minimum": 0, so this also exercises the
      // zero_allowed list; the bad call leaves idx out.
      base::json::Object ok = Args(R"({"drillId": 1, "idx": 0, "vote": "good"})");
      base::json::Object bad = Args(R"({"drillId": 1, "vote": "good"})");
      for (int i = 0; i < 200; ++i) {
        if (!ValidateArgs("drill_flag", ok).has_value()) ++failures[t];
        if (ValidateArgs("drill_flag", bad).has_value()) ++failures[t];
      }
    });
  }
  // Every thread must be joined before the counts are read, and a std::thread destroyed while
  // still joinable ends the program.
  for (std::thread& th : threads) th.join();
  EXPECT_THAT(failures, testing::Each(0));
}

}  // namespace
}  // namespace tooldesc
