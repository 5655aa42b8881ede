/*
 * Checks that the drill tools pass arguments and replies through without changing a value, using a
 * loopback server that records the exact bytes it was sent. Tools are called by name through the
 * schema guard, except where the test is after the tool's own check behind it. FlagDrillItem is
 * tested apart, because it builds its own request and uses no tool map.
 */
#include "clients/agent/desktop/internal/tools/platform/drill_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using testing::Call;
using testing::FakePlatform;
using testing::Json;
using ::testing::Not;

// platform_ has to come first: tools_ is initialised from its credentials, and members are set up
// in declaration order.
class DrillToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  ToolMap tools_ = NewDrillTools(platform_.creds());
};

TEST_F(DrillToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::DrillTools();
  // The helper below checks that no catalogue entry is missing; the count makes sure there is no
  // tool beyond them.
  ASSERT_EQ(tools_.size(), 4u);
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

// Unchanged refers to the values, not to the layout. White space between members goes, keys are
// sorted at each level, and < and > are escaped, but 1.0, 9.50, 1.5e0 and the 20-digit drillId
// keep their exact text, as do the spaces inside the answer " 3 ".
TEST_F(DrillToolsTest, ArgumentsGoOutUnchanged) {
  struct Case {
    std::string tool, input, path, body;  // body: the exact bytes (keys sorted by the client)
  };
  const std::vector<Case> cases = {
      // No default page and no date normalisation: the platform decides.
      {"drill_list", "", "/v1/drill/list", "{}"},
      {"drill_list", R"({"status": "open", "dateFrom": "2026-09-01", "pageSize": 500})",
       "/v1/drill/list", R"({"dateFrom":"2026-09-01","pageSize":500,"status":"open"})"},
      {"drill_submit",
       R"({"drillId": 12345678901234567890, "answers": [{"idx": 0, "answer": "A"}, {"idx": 1.0, "answer": " 3 "}], "timeSpentSeconds": 9.50, "subjective": [{"idx": 2, "verdict": "partial", "awarded": 1.5e0}]})",
       "/v1/drill/submit",
       R"({"answers":[{"answer":"A","idx":0},{"answer":" 3 ","idx":1.0}],"drillId":12345678901234567890,"subjective":[{"awarded":1.5e0,"idx":2,"verdict":"partial"}],"timeSpentSeconds":9.50})"},
      {"drill_create",
       R"({"title": "Fractions <1>", "questions": [{"type": "true_false", "stem": "1/2 > 1/3", "answers": ["true"], "explanation": "x"}]})",
       "/v1/drill/create",
       R"({"questions":[{"answers":["true"],"explanation":"x","stem":"1/2 \u003e 1/3","type":"true_false"}],"title":"Fractions \u003c1\u003e"})"},
      {"drill_flag", R"({"drillId": 7, "idx": 0, "vote": "bad", "reason": "two answers fit"})",
       "/v1/drill/flag", R"({"drillId":7,"idx":0,"reason":"two answers fit","vote":"bad"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The cases share one server, so each notes how many requests came before it; RequestSince
    // then expects exactly one more and returns that one.
    const size_t before = platform_.request_count();
    platform_.Data(c.path, R"({"drillId": 7, "score": 2.50, "note": "a & b"})");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, IsOk());
    // The reply is rewritten too: keys are sorted and indented, 2.50 keeps its last zero, and the
    // & is not escaped on the way to the model.
    EXPECT_EQ(*result, "{\n  \"drillId\": 7,\n  \"note\": \"a & b\",\n  \"score\": 2.50\n}\n");
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST_F(DrillToolsTest, FailuresAreTheToolsError) {
  // With a number as second argument this sets the envelope's code to 400 while the HTTP status
  // stays 200, so the refusal is recognised from the body alone.
  platform_.Refuse("/v1/drill/create", 400, "a drill holds at most 20 questions");
  auto refused = Call(tools_, "drill_create", R"({"title": "t", "questions": [{}]})");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "a drill holds at most 20 questions");

  // Scripted on the server directly, because Data() always writes a data member. A success code
  // without any data is an error here, not an empty result.
  platform_.server().On("/api/v1/drill/list", base::testing::Reply::Json(R"({"code":0})"));
  auto no_data = Call(tools_, "drill_list", "{}");
  ASSERT_THAT(no_data, Not(IsOk()));
  EXPECT_THAT(no_data.error().message(), ::testing::StartsWith("unexpected response: "));

  // Goes round the guard so that the error comes from the tool's own reading of its input, which
  // must be an object.
  auto bad_input =
      testing::Unguarded(tools_, "drill_list")->Execute(base::Context::Background(), "[]");
  ASSERT_THAT(bad_input, Not(IsOk()));
  EXPECT_THAT(bad_input.error().message(), ::testing::StartsWith("invalid input: "));

  // The guard answers first: a flag without its index is refused unsent.
  size_t before = platform_.request_count();
  auto unguarded_miss = Call(tools_, "drill_flag", R"({"drillId": 7, "vote": "bad"})");
  ASSERT_THAT(unguarded_miss, Not(IsOk()));
  EXPECT_EQ(unguarded_miss.error().message(), "idx is required");
  // Compared with the earlier count and not with zero, because this test has already sent requests
  // to the same server.
  EXPECT_EQ(platform_.request_count(), before);
}

// The id is above the signed 64-bit maximum and must arrive digit for digit. The empty reason is
// sent as an empty string and not left out.
TEST_F(DrillToolsTest, FlagDrillItemSendsAllFourMembers) {
  auto status = FlagDrillItem(platform_.creds(), 12345678901234567890u, 3, "good", "");
  ASSERT_THAT(status, IsOk());
  auto request = platform_.OnlyRequest();
  EXPECT_EQ(request.path, "/api/v1/drill/flag");
  EXPECT_EQ(request.body, R"({"drillId":12345678901234567890,"idx":3,"reason":"","vote":"good"})");
}

TEST_F(DrillToolsTest, FlagDrillItemFailures) {
  // An address without a token counts as signed out. The error is about credentials and not about
  // a failed connection, so the check comes before any attempt to connect.
  auto no_creds = FlagDrillItem(
      [] {
        return PlatformCredentials{"http://127.0.0.1:1", ""};
      },
      7, 0, "bad", "x");
  ASSERT_THAT(no_creds, Not(IsOk()));
  EXPECT_EQ(no_creds.error().message(), "backend credentials not set — log in to Zendro first");

  // As above, 404 is the code in the reply body; the message reaches the caller as the status's
  // error.
  platform_.Refuse("/v1/drill/flag", 404, "drill not found");
  auto refused = FlagDrillItem(platform_.creds(), 7, 0, "bad", "x");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "drill not found");
}

}  // namespace
}  // namespace desktop::tools
