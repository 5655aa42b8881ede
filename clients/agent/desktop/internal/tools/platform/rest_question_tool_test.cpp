/*
 * Checks the builder's tools from the outside: which texts they take from the account catalogue,
 * what reaches the run function, and that the guard stands in front of it. The second test uses a
 * local server because its run function sends a request; the others make do with empty credentials
 * because theirs send none.
 */
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::testing::Reply;
using base::testing::TestServer;

TEST(RestToolBuilderTest, TakesNameDescriptionAndSchemaFromTheCatalogue) {
  auto client = NewQuestionClient([] { return PlatformCredentials{}; });
  const std::vector<tooldesc::Tool> entries = tooldesc::AccountTools();
  RestToolBuilder builder(entries, client);
  ToolMap tools;
  builder.Add(tools, "change_password", [](auto&&...) { return std::string("ran"); });
  builder.Add(tools, "not_in_catalogue", [](auto&&...) { return std::string("ran"); });

  ASSERT_EQ(tools.size(), 2u);
  const auto& tool = tools.at("change_password");
  EXPECT_EQ(tool->Name(), "change_password");
  // Relies on change_password being the third account entry, so reordering the catalogue breaks
  // this line.
  EXPECT_EQ(tool->Description(), entries[2].description);
  EXPECT_EQ(tool->InputSchema(), entries[2].input_schema);
  EXPECT_EQ(GuardSchema(tool), tool) << "already inside the guard";
  auto* guard = dynamic_cast<SchemaGuard*>(tool.get());
  ASSERT_NE(guard, nullptr);
  // The map holds the guard, so the concrete tool type shows only through wrapped().
  EXPECT_NE(dynamic_cast<RestQuestionTool*>(guard->wrapped().get()), nullptr);

  const auto& unknown = tools.at("not_in_catalogue");
  EXPECT_EQ(unknown->Description(), "");
  EXPECT_EQ(unknown->InputSchema(), "");
}

TEST(RestToolBuilderTest, RunGetsTheFamilyClientAndTheRawInput) {
  TestServer server;
  // The run function asks for /v1/echo and the server answers under /api, so the prefix is added
  // outside the run function.
  server.On("/api/v1/echo", Reply::Json(R"({"code":0,"data":"pong"})"));
  auto client = NewQuestionClient([&] { return PlatformCredentials{server.Url(), "t"}; });
  RestToolBuilder builder(tooldesc::AccountTools(), client);
  std::string seen_input;
  const QuestionClient* seen_client = nullptr;
  auto tool = builder.Make("user_get",
                           [&](const base::Context& ctx, const QuestionClient& c,
                               std::string_view input) -> base::Result<std::string> {
                             seen_input = std::string(input);
                             seen_client = &c;
                             return c.Get(ctx, "/v1/echo");
                           });
  auto result = tool->Execute(base::Context::Background(), " {\"fields\": [\"id\"]} ");
  ASSERT_TRUE(result) << result.error().message();
  // The quotes are part of the result: the client gives back the JSON text of `data`, not the
  // decoded string.
  EXPECT_EQ(*result, "\"pong\"");
  // The outer spaces survive, so the guard checks the arguments but passes on the original text.
  EXPECT_EQ(seen_input, " {\"fields\": [\"id\"]} ");
  EXPECT_EQ(seen_client, client.get());
}

TEST(RestToolBuilderTest, GuardRefusesBeforeTheRunFunction) {
  auto client = NewQuestionClient([] { return PlatformCredentials{}; });
  RestToolBuilder builder(tooldesc::AccountTools(), client);
  bool ran = false;
  auto tool = builder.Make("change_password", [&](auto&&...) -> base::Result<std::string> {
    ran = true;
    return std::string();
  });
  // The arguments are a valid JSON object, so it is the undeclared name x that gets them refused.
  auto result = tool->Execute(base::Context::Background(), R"({"oldPassword":"a","x":1})");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), ::testing::HasSubstr("unknown parameter \"x\""));
  EXPECT_FALSE(ran);

  // Here {} passes the guard, so the error comes from the run function and must arrive without
  // added words.
  auto run_error = builder.Make(
      "user_get", [](auto&&...) -> base::Result<std::string> { return base::Fail("own words"); });
  auto failed = run_error->Execute(base::Context::Background(), "{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "own words");
}

}  // namespace
}  // namespace desktop::tools
