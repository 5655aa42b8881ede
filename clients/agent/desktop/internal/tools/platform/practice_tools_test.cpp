/*
 * Runs the practice tools against a fake platform server and checks both the text they return and
 * the requests they send. A test first scripts replies on the platform, then calls a tool by name,
 * then reads back what arrived through Sent, RequestSince or the request count. The fixture's
 * tools are built over the credentials of its own platform, and a test that replaces a scripted
 * reply must do so before the call that uses it. Request bodies are compared as whole strings, so
 * key order and the spelling of numbers are part of what is expected.
 */
#include "clients/agent/desktop/internal/tools/platform/practice_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using base::testing::RecordedRequest;
using base::testing::Reply;
using testing::Call;
using testing::FakePlatform;
using ::testing::HasSubstr;
using testing::Json;
using ::testing::Not;
using ::testing::StartsWith;

// "path body" of every request, "/api" left out, in arrival order.
std::vector<std::string> Sent(const FakePlatform& platform) {
  std::vector<std::string> out;
  // substr(4) drops the four characters of "/api", so "/api/v1/question/byId" with body {"id":5}
  // becomes "/v1/question/byId {"id":5}". A path shorter than that would make substr throw
  // std::out_of_range.
  for (const RecordedRequest& r : platform.requests())
    out.push_back(r.path.substr(4) + " " + r.body);
  return out;
}

class PracticeToolsTest : public ::testing::Test {
 protected:
  // This is only the default answer: a test that calls Data or On for the same path replaces it.
  PracticeToolsTest() {
    // Each question answers with its own id, so the card shows the order.
    platform_.server().Handle("/api/v1/question/byId", [](const RecordedRequest& r) {
      auto body = base::json::Parse(r.body);
      // The id is put back as number text, and a body that does not parse or has no "id" falls
      // back to "0", so the spliced reply stays valid JSON.
      std::string id =
          body.has_value() && body->Find("id") != nullptr ? body->Find("id")->NumberText() : "0";
      return Reply::Json(R"({"code":0,"data":{"id":)" + id + R"(,"stem":"Q<)" + id + R"(>"}})");
    });
  }

  base::Result<std::string> Start(std::string_view input) {
    return Call(tools_, "practice_start", input);
  }

  // Must stay declared before tools_, whose initializer calls platform_.creds(); members are built
  // in declaration order and destroyed in reverse.
  FakePlatform platform_;
  ToolMap tools_ = NewPracticeTools(platform_.creds());
};

TEST_F(PracticeToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::PracticeTools();
  ASSERT_EQ(tools_.size(), 3u);
  // A fatal assertion inside a helper returns only from that helper; the macro makes it end this
  // test as well.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

// Fractions are cut before the comparison with 0, so 3.9 gives 3 while 0.5 becomes 0 and is
// dropped. 12345678901234567890 is above the signed 64-bit maximum and must still come through
// exactly. Texts such as "9" are not converted, and a value that is no array, or a null pointer,
// gives an empty list.
TEST(InterfaceIDsTest, KeepsNumbersAbove0InOrder) {
  struct Case {
    std::string json;
    std::vector<uint64_t> ids;
  };
  const std::vector<Case> cases = {
      {R"([5, 0, -1, 7, "9"])", {5, 7}},
      {R"([3.9, 0.5, 12345678901234567890])", {3, 12345678901234567890u}},
      {R"([null, {}, [1], true])", {}},
      {R"("5")", {}},
      {R"({"a": 1})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    base::json::Value v = Json(c.json);
    EXPECT_EQ(InterfaceIDs(&v), c.ids);
  }
  EXPECT_TRUE(InterfaceIDs(nullptr).empty());
}

// How each mode chooses its questions: what the selection request holds, and
// which questions end up fetched.
TEST_F(PracticeToolsTest, SelectionRequests) {
  struct Case {
    std::string name;
    std::string input;
    std::string selection_reply;  // data of the quick or adaptive path
    std::vector<std::string> sent;
  };
  // Together the cases fix the precedence: usable questionIds win, then a goalId above 0 selects
  // the adaptive path, and otherwise the quick path is asked. An empty questionIds list counts as
  // not given. The input's chapterIds are filtered like question ids, so [0, 4.0, "x"] is sent as
  // [4], but ids in the server's list are not: the 0 in [9, 0] is fetched too. The text "10" and a
  // null syllabusId are passed on unchanged.
  const std::vector<Case> cases = {
      {"self-select ignores every other selector",
       R"({"questionIds": [5, 0, -1, 7, "9"], "goalId": 3, "syllabusId": 2, "questionCount": 10})",
       "",
       {R"(/v1/question/byId {"id":5})", R"(/v1/question/byId {"id":7})"}},
      {"adaptive drops the syllabus",
       R"({"questionIds": [], "goalId": 3, "syllabusId": 2, "questionCount": 10, "chapterIds": [4]})",
       R"({"list": [8], "total": 1})",
       {R"(/v1/practice/adaptive {"chapterIds":[4],"goalId":3,"questionCount":10})",
        R"(/v1/question/byId {"id":8})"}},
      {"random forwards its selectors as written",
       R"({"syllabusId": 2, "questionCount": "10", "chapterIds": [0, 4.0, "x"]})",
       R"({"list": [9, 0], "total": 2})",
       {R"(/v1/practice/quick {"chapterIds":[4],"questionCount":"10","syllabusId":2})",
        R"(/v1/question/byId {"id":9})", R"(/v1/question/byId {"id":0})"}},
      {"random keeps a null selector and a goal of 0 is no goal",
       R"({"syllabusId": null, "goalId": 0})",
       R"({"list": []})",
       {R"(/v1/practice/quick {"syllabusId":null})"}},
      {"a selection of null is an empty paper",
       R"({"goalId": 3, "taskId": 44})",
       "null",
       {R"(/v1/practice/adaptive {"goalId":3})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent lists every request a platform has received, so each case needs its own to compare
    // against the full list.
    FakePlatform platform;
    platform.server().Handle("/api/v1/question/byId", [](const RecordedRequest&) {
      return Reply::Json(R"({"code":0,"data":{"id":1}})");
    });
    // Both selection paths get the same reply, so a wrong choice of path shows up as a difference
    // in the sent requests. An empty reply leaves both unscripted, for the case that must not ask
    // for a selection.
    if (!c.selection_reply.empty()) {
      platform.Data("/v1/practice/adaptive", c.selection_reply);
      platform.Data("/v1/practice/quick", c.selection_reply);
    }
    auto result = Call(NewPracticeTools(platform.creds()), "practice_start", c.input);
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(Sent(platform), c.sent);
  }
}

// The ids are given in descending order, so a card sorted by id would fail. The expected text also
// fixes the two-space indentation and the final newline.
TEST_F(PracticeToolsTest, CardHoldsTheQuestionsInOrder) {
  auto card = Start(R"({"questionIds": [7, 5]})");
  ASSERT_THAT(card, IsOk());
  EXPECT_EQ(*card,
            "{\n  \"records\": [\n    {\n      \"id\": 7,\n      \"stem\": \"Q<7>\"\n    },\n"
            "    {\n      \"id\": 5,\n      \"stem\": \"Q<5>\"\n    }\n  ],\n  \"total\": 2\n}\n");

  platform_.Data("/v1/practice/adaptive", R"({"list": [], "total": 0})");
  // A taskId is given, so it is the empty list alone that holds the declaration back.
  auto empty = Start(R"({"goalId": 3, "taskId": 44})");
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(*empty, "{\n  \"records\": [],\n  \"total\": 0\n}\n");
  // No questions, no declaration.
  EXPECT_TRUE(platform_.server().requests("/api/v1/task/declare-paper").empty());
}

// For three questions that is one selection, three fetches and one declaration, five in all. The
// declaration comes last, when the number of questions is known, and carries the task as "id" and
// that number as "parts"; the taskId does not appear in the selection body.
TEST_F(PracticeToolsTest, PaperOfNQuestionsTakesNPlus2Requests) {
  platform_.Data("/v1/practice/quick", R"({"list": [11, 12, 13], "total": 3})");
  auto card = Start(R"({"syllabusId": 2, "questionCount": 3, "taskId": 44})");
  ASSERT_THAT(card, IsOk());
  EXPECT_EQ(Sent(platform_), (std::vector<std::string>{
                                 R"(/v1/practice/quick {"questionCount":3,"syllabusId":2})",
                                 R"(/v1/question/byId {"id":11})",
                                 R"(/v1/question/byId {"id":12})",
                                 R"(/v1/question/byId {"id":13})",
                                 R"(/v1/task/declare-paper {"id":44,"parts":3})",
                             }));
}

TEST_F(PracticeToolsTest, FailedDeclarationOnlyWarnsOnStandardOutput) {
  platform_.Refuse("/v1/task/declare-paper", 7, "task is closed");
  ::testing::internal::CaptureStdout();
  auto card = Start(R"({"questionIds": [1, 2, 3], "taskId": 44})");
  // Fetched before the first ASSERT, because an early return there would leave standard output
  // captured for the tests that follow.
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_THAT(card, IsOk());
  EXPECT_THAT(*card, HasSubstr("\"total\": 3"));
  EXPECT_EQ(out, "Warning: declare paper size for task 44: task is closed\n");
  // RequestSince takes the index of a request, so the count less one picks the last: three fetches
  // and the declaration make four, and index 3 is the declaration.
  EXPECT_EQ(platform_.RequestSince(platform_.request_count() - 1).body, R"({"id":44,"parts":3})");
}

TEST_F(PracticeToolsTest, RefusedQuestionEndsTheStart) {
  // The replies are handed out in turn: the first fetch succeeds and the second is refused.
  platform_.server().On(
      "/api/v1/question/byId",
      std::vector<Reply>{Reply::Json(R"({"code":0,"data":{"id":1}})"),
                         Reply::Json(R"({"code":3,"message":"no such question"})")});
  auto result = Start(R"({"questionIds": [1, 2, 3], "taskId": 44})");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(result.error().message(), "no such question");
  // The third question is never asked for and nothing is declared.
  EXPECT_EQ(Sent(platform_), (std::vector<std::string>{R"(/v1/question/byId {"id":1})",
                                                       R"(/v1/question/byId {"id":2})"}));
}

TEST_F(PracticeToolsTest, CancellingMidPaperSendsNothingFurther) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The handler is stored in platform_, which outlives this test body, so it holds its own copy of
  // cancel. Cancelling from inside the handler guarantees that the first request has already
  // arrived.
  platform_.server().Handle("/api/v1/question/byId", [cancel = cancel](const RecordedRequest&) {
    cancel.Cancel("run aborted");
    return Reply::Json(R"({"code":0,"data":{"id":1}})");
  });
  // Execute is called directly because the tool has to run under the cancellable context.
  auto result =
      tools_.at("practice_start")->Execute(ctx, R"({"questionIds": [1, 2, 3], "taskId": 44})");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(platform_.request_count(), 1u);
}

// Only the start of each message is compared, since the rest is the detail of what could not be
// read. An id of -1 makes the whole selection unreadable, unlike an id of 0, which is accepted.
TEST_F(PracticeToolsTest, RepliesThatAreNoSelectionOrQuestion) {
  struct Case {
    std::string name, path, data, input, error_prefix;
  };
  const std::vector<Case> cases = {
      {"adaptive list of texts", "/v1/practice/adaptive", R"({"list": ["1"]})", R"({"goalId": 3})",
       "unexpected adaptive response: "},
      {"quick data a list", "/v1/practice/quick", "[1, 2]", R"({"syllabusId": 2})",
       "unexpected quick response: "},
      {"quick negative id", "/v1/practice/quick", R"({"list": [-1]})", R"({"syllabusId": 2})",
       "unexpected quick response: "},
      {"question a list", "/v1/question/byId", "[1]", R"({"questionIds": [1]})",
       "unexpected question response: "},
      {"question absent", "/v1/question/byId", "", R"({"questionIds": [1]})",
       "unexpected question response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty data stands for a reply with no "data" member at all, which is an error, whereas an
    // explicit null is a valid question.
    if (c.data.empty()) {
      platform_.server().On("/api" + c.path, Reply::Json(R"({"code":0})"));
    } else {
      platform_.Data(c.path, c.data);
    }
    auto result = Start(c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_THAT(result.error().message(), StartsWith(c.error_prefix));
  }
}

// The null takes a place in the records and is counted in the total, so the card still has one
// entry per requested id.
TEST_F(PracticeToolsTest, NullQuestionIsKeptAsNull) {
  platform_.Data("/v1/question/byId", "null");
  auto card = Start(R"({"questionIds": [4]})");
  ASSERT_THAT(card, IsOk());
  EXPECT_EQ(*card, "{\n  \"records\": [\n    null\n  ],\n  \"total\": 1\n}\n");
}

TEST_F(PracticeToolsTest, GradeAndRecalcRequests) {
  struct Case {
    std::string tool, input, path, body;  // body: the exact bytes
  };
  // Keys are sorted at every depth, while 1.50 and the 20-digit id keep their exact spelling. A
  // goalId of 3.7 is cut to 3 and one of 0 is left out. "force" is sent only when it is a real
  // boolean, so the text "true" gives "{}", as does an empty input.
  const std::vector<Case> cases = {
      {"practice_grade",
       R"({"submissions": [{"questionId": 12345678901234567890, "answers": [{"questionContentId": 1.50, "answer": "[\"A\",\"C\"]"}]}], "goalId": 0, "taskId": 9})",
       "/v1/practice/submit",
       R"({"submissions":[{"answers":[{"answer":"[\"A\",\"C\"]","questionContentId":1.50}],"questionId":12345678901234567890}],"taskId":9})"},
      {"practice_grade", R"({"submissions": [{}], "goalId": 3.7})", "/v1/practice/submit",
       R"({"goalId":3,"submissions":[{}]})"},
      {"calibration_recalc", R"({"force": "true"})", "/v1/calibration/recalc", "{}"},
      {"calibration_recalc", R"({"force": true})", "/v1/calibration/recalc", R"({"force":true})"},
      {"calibration_recalc", "", "/v1/calibration/recalc", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The platform is shared by all cases, so the count before the call is the index of this
    // case's request.
    const size_t before = platform_.request_count();
    platform_.Data(c.path, R"({"score": 2.50, "note": "a & b"})");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(*result, "{\n  \"note\": \"a & b\",\n  \"score\": 2.50\n}\n");
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST_F(PracticeToolsTest, GradeNeedsSubmissions) {
  // Called as code outside the guard would, so the tool's own check answers.
  auto grade = testing::Unguarded(tools_, "practice_grade");
  // Missing, null, empty and non-list values all give the same error. The elements are not
  // examined by this check: a list holding one empty object is accepted in the test above.
  for (const char* input : {R"({})", R"({"submissions": null})", R"({"submissions": []})",
                            R"({"submissions": {}})", R"({"submissions": "x"})"}) {
    SCOPED_TRACE(input);
    auto result = grade->Execute(base::Context::Background(), input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), "submissions is required");
  }
  EXPECT_EQ(platform_.request_count(), 0u);
}

}  // namespace
}  // namespace desktop::tools
