/*
 * Checks the role, permission and tool policy tools against a fake platform, from the request body
 * to the exact text of the result. Data and Refuse set what a path answers, Call runs a tool by
 * name, and Calls() lists what was sent. The list tools share one set of cases because they share
 * one result shape, while the others must return the reply's own text.
 */
#include "clients/agent/desktop/internal/tools/platform/rbac_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::StartsWith;

// platform_ comes first because the initialiser of tools_ calls its creds() and options().
class RBACToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  ToolMap tools_ = NewRBACTools(platform_.creds(), platform_.options());
};

TEST_F(RBACToolsTest, SixGuardedToolsFromTheCatalogue) {
  const std::vector<tooldesc::Tool> entries = tooldesc::RBACTools();
  ASSERT_EQ(entries.size(), 6u);
  ASSERT_EQ(tools_.size(), 6u);
  // Without the wrapper, a fatal failure inside the helper would return from the helper only and
  // let this test go on.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

TEST_F(RBACToolsTest, ArgumentsAreForwardedExactly) {
  struct Case {
    std::string tool, input, path;
  };
  // The large id in role_get exceeds the int64 range and would lose digits as a double. The empty
  // permSlug and the false in tool_policy_edit must be sent too: neither counts as not given.
  const Case cases[] = {
      {"role_list", R"({"kind":"teacher"})", "/v1/rbac/roles/list"},
      {"role_get", R"({"kind":"admin","id":12345678901234567890})", "/v1/rbac/roles/get"},
      {"role_edit",
       R"({"kind":"teacher","slug":"teacher","addPermissions":["paper:read","question:edit"]})",
       "/v1/rbac/roles/edit"},
      {"permission_list", R"({"search":"PAPER"})", "/v1/rbac/permissions/list"},
      {"tool_policy_list", R"({"role":"teacher"})", "/v1/toolPolicy/list"},
      {"tool_policy_edit", R"({"toolName":"question_answers_get","permSlug":"","enabled":false})",
       "/v1/toolPolicy/edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    platform_.Data(c.path, "{}");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_TRUE(result) << result.error().message();
  }
  // As the platform received them: the same members and digits, keys sorted.
  auto calls = platform_.Calls();
  // Stops the test before calls[5] is read if a request is missing. The indexes below follow the
  // order of the cases.
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0], R"(POST /v1/rbac/roles/list {"kind":"teacher"})");
  EXPECT_EQ(calls[1], R"(POST /v1/rbac/roles/get {"id":12345678901234567890,"kind":"admin"})");
  EXPECT_EQ(
      calls[2],
      R"(POST /v1/rbac/roles/edit {"addPermissions":["paper:read","question:edit"],"kind":"teacher","slug":"teacher"})");
  EXPECT_EQ(
      calls[5],
      R"(POST /v1/toolPolicy/edit {"enabled":false,"permSlug":"","toolName":"question_answers_get"})");
}

TEST_F(RBACToolsTest, ListResultsTakeTheirOwnShape) {
  struct Case {
    std::string data, want;
  };
  const Case cases[] = {
      {R"({"list":[{"id":1},{"id":2}],"total":2})",
       "{\n  \"records\": [\n    {\n      \"id\": 1\n    },\n    {\n      \"id\": 2\n    }\n  ],\n"
       "  \"total\": 2\n}"},
      {R"({"records":["a","b","c"]})",
       "{\n  \"records\": [\n    \"a\",\n    \"b\",\n    \"c\"\n  ],\n  \"total\": 3\n}"},
      {R"({"list":null,"records":[1],"total":40})",
       "{\n  \"records\": [\n    1\n  ],\n  \"total\": 40\n}"},
      {"{}", "{\n  \"records\": [],\n  \"total\": 0\n}"},
      {"null", "{\n  \"records\": [],\n  \"total\": 0\n}"},
      {R"({"list":"x"})", "{\n  \"records\": \"x\",\n  \"total\": 0\n}"},
      {R"({"list":[{"name":"<b>&"}]})",
       "{\n  \"records\": [\n    {\n      \"name\": \"\\u003cb\\u003e\\u0026\"\n    }\n  ],\n"
       "  \"total\": 1\n}"},
  };
  for (const char* tool : {"role_list", "permission_list", "tool_policy_list"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool) + " " + c.data);
      // The reply is set on all three list paths, so the same case serves whichever tool is
      // running.
      platform_.Data("/v1/rbac/roles/list", c.data);
      platform_.Data("/v1/rbac/permissions/list", c.data);
      platform_.Data("/v1/toolPolicy/list", c.data);
      auto result = Call(tools_, tool, "{}");
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.want);
    }
  }
}

TEST_F(RBACToolsTest, OtherResultsAreTheTrimmedDataAsWritten) {
  // Only the outer spaces go. The member order, "<t>" and 1.50 stay as written, where a list
  // result would be sorted and escaped.
  platform_.Data("/v1/rbac/roles/get", R"(  {"slug":"<t>","a":1.50}  )");
  auto role = Call(tools_, "role_get", R"({"kind":"teacher","slug":"teacher"})");
  ASSERT_TRUE(role) << role.error().message();
  EXPECT_EQ(*role, R"({"slug":"<t>","a":1.50})");
  // Null passes the object check and comes back as the text "null", while a list tool turns it
  // into an empty list.
  platform_.Data("/v1/rbac/roles/get", "null");
  auto none = Call(tools_, "role_get", R"({"kind":"teacher","slug":"x"})");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, "null");
}

TEST_F(RBACToolsTest, AListAsDataIsRefusedByEveryTool) {
  // The smallest arguments with which each tool gets as far as sending its request, so that the
  // failure comes from the reply.
  const std::pair<std::string, std::string> calls[] = {
      {"role_list", "{}"},
      {"role_get", R"({"kind":"teacher","slug":"t"})"},
      {"role_edit", R"({"kind":"teacher","slug":"t"})"},
      {"permission_list", "{}"},
      {"tool_policy_list", "{}"},
      {"tool_policy_edit", R"({"toolName":"x"})"},
  };
  for (const char* path :
       {"/v1/rbac/roles/list", "/v1/rbac/roles/get", "/v1/rbac/roles/edit",
        "/v1/rbac/permissions/list", "/v1/toolPolicy/list", "/v1/toolPolicy/edit"}) {
    platform_.Data(path, "[1,2]");
  }
  for (const auto& [tool, input] : calls) {
    SCOPED_TRACE(tool);
    auto result = Call(tools_, tool, input);
    ASSERT_FALSE(result);
    // The shape check comes before the split between list and plain results, so the tools that
    // return raw text refuse an array as well.
    EXPECT_THAT(result.error().message(), StartsWith("unexpected response: "));
  }
}

// A refusal is the platform's own message and gets no "unexpected response" prefix, which is kept
// for replies that can't be read.
TEST_F(RBACToolsTest, RefusalsComeBackUnchanged) {
  platform_.Refuse("/v1/rbac/roles/edit", "unknown permission slug: paper:raed");
  auto result =
      Call(tools_, "role_edit", R"({"kind":"teacher","slug":"t","addPermissions":["paper:raed"]})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "unknown permission slug: paper:raed");
}

}  // namespace
}  // namespace desktop::tools
