/*
 * Runs the homework tools from NewHomeworkTools against a fake platform that records requests. The
 * tests check which tools the map holds, the route and body that each catalogue tool sends, and
 * how refusals come back, whether from the platform or from the schema guard before a request is
 * made.
 */
#include "clients/agent/desktop/internal/tools/platform/homework_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using testing::FakePlatform;

class HomeworkToolsTest : public ::testing::Test {
 protected:
  // Must stay declared before tools_, whose initialiser calls platform_.creds(); members are
  // initialised in declaration order.
  FakePlatform platform_;
  ToolMap tools_ = NewHomeworkTools(platform_.creds());
};

TEST_F(HomeworkToolsTest, FamilyHoldsTheFourCatalogueToolsAndTheUpload) {
  ASSERT_EQ(tools_.size(), 5u);
  ASSERT_NO_FATAL_FAILURE(
      testing::ExpectCatalogueGroupInsideGuard(tools_, tooldesc::HomeworkTools()));
  ASSERT_TRUE(tools_.contains("homework_upload"));
  EXPECT_EQ(tools_.at("homework_upload")->Name(), "homework_upload");
  EXPECT_NE(
      std::dynamic_pointer_cast<HomeworkUploadTool>(testing::Unguarded(tools_, "homework_upload")),
      nullptr);
}

// An empty input is sent as "{}". Otherwise the values arrive intact while the JSON is rewritten
// without spaces and with sorted keys: 12345678901234567890, too large for a signed 64-bit
// integer, keeps its digits, 1.0 stays 1.0, and the spaces around "see Q2" remain.
TEST_F(HomeworkToolsTest, CatalogueToolsSendTheirArgumentsUnchanged) {
  struct Case {
    std::string tool, input, path, body;
  };
  const std::vector<Case> cases = {
      // The platform applies its own paging.
      {"homework_list", "", "/v1/homework/list", "{}"},
      {"homework_list", R"({"classId": 4, "dateTo": "2026-09-15"})", "/v1/homework/list",
       R"({"classId":4,"dateTo":"2026-09-15"})"},
      {"homework_get", R"({"homeworkId": 12345678901234567890})", "/v1/homework/get",
       R"({"homeworkId":12345678901234567890})"},
      {"homework_note", R"({"homeworkId": 3, "note": " see Q2 "})", "/v1/homework/note",
       R"({"homeworkId":3,"note":" see Q2 "})"},
      {"homework_create",
       R"({"syllabusId": 31, "pages": [{"url": "https://cdn/p1.jpg"}], "questions": [{"stem": "2+2", "chapterIds": [5], "studentAnswer": "4", "awarded": 1.0}], "evaluation": "Good"})",
       "/v1/homework/create",
       R"({"evaluation":"Good","pages":[{"url":"https://cdn/p1.jpg"}],"questions":[{"awarded":1.0,"chapterIds":[5],"stem":"2+2","studentAnswer":"4"}],"syllabusId":31})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The fake keeps its requests across cases, so the count taken here lets RequestSince pick out
    // this case's request.
    const size_t before = platform_.request_count();
    platform_.Data(c.path, R"({"homeworkId": 9, "score": 7.50})");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // The reply is indented and ends in a line feed, and 7.50 keeps its trailing zero.
    EXPECT_EQ(*result, "{\n  \"homeworkId\": 9,\n  \"score\": 7.50\n}\n");
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

// A platform refusal reaches the caller with its message unchanged. A missing required argument is
// caught earlier, which the unchanged request count at the end shows.
TEST_F(HomeworkToolsTest, RefusalsAndTheGuard) {
  platform_.Refuse("/v1/homework/note", 403, "only the class's teacher may annotate", 403);
  auto refused = Call(tools_, "homework_note", R"({"homeworkId": 3, "note": "x"})");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "only the class's teacher may annotate");

  size_t before = platform_.request_count();
  auto missing = Call(tools_, "homework_get", "{}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "homeworkId is required");
  EXPECT_EQ(platform_.request_count(), before);
}

}  // namespace
}  // namespace desktop::tools
