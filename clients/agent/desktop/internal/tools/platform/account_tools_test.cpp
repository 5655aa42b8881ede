#include "clients/agent/desktop/internal/tools/platform/account_tools.h"

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/field_lists.h"

namespace desktop::tools {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class AccountToolsTest : public ::testing::Test {
 protected:
  // The tool as code outside the guard would call it.
  base::Result<std::string> CallUnguarded(const std::string& name, std::string_view input) {
    return testing::Unguarded(tools_, name)->Execute(base::Context::Background(), input);
  }

  FakePlatform platform_;
  ToolMap tools_ = NewAccountTools(platform_.creds(), platform_.options());
};

TEST_F(AccountToolsTest, ThreeGuardedToolsFromTheCatalogue) {
  ASSERT_EQ(tools_.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(
      testing::ExpectCatalogueGroupInsideGuard(tools_, tooldesc::AccountTools()));
  EXPECT_EQ(tools_.at("user_get")->InputSchema(), tooldesc::UserGetSchema());
}

TEST_F(AccountToolsTest, UserGetKeepsUserFieldsAndTurnsRolesIntoSlugs) {
  platform_.Data(
      "/v1/user",
      R"({"id":12345678901234567890,"username":"li","email":"li@x.cn","salt":"s","token":"t",)"
      R"("password":"p","sex":1,"roles":[{"slug":"admin"},{"slug":"teacher"},{"slug":"admin"},)"
      R"("student",{"name":"no slug"},{"slug":""},7]})");
  auto result = Call(tools_, "user_get", "");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "{\n"
            "  \"email\": \"li@x.cn\",\n"
            "  \"id\": 12345678901234567890,\n"
            "  \"roles\": [\n"
            "    \"admin\",\n"
            "    \"teacher\",\n"
            "    \"student\"\n"
            "  ],\n"
            "  \"sex\": 1,\n"
            "  \"username\": \"li\"\n"
            "}\n");
  auto requests = platform_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v1/user");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
}

TEST_F(AccountToolsTest, UserGetFieldsReplaceTheDefaults) {
  platform_.Data("/v1/user", R"({"id":1,"email":"a@b.c","roles":"student"})");
  auto email = Call(tools_, "user_get", R"({"fields":["email"]})");
  ASSERT_TRUE(email) << email.error().message();
  EXPECT_EQ(*email, "{\n  \"email\": \"a@b.c\"\n}\n");
  auto roles = Call(tools_, "user_get", R"({"fields":["roles"]})");
  ASSERT_TRUE(roles) << roles.error().message();
  EXPECT_EQ(*roles, "{\n  \"roles\": [\n    \"student\"\n  ]\n}\n");
}

TEST_F(AccountToolsTest, UserGetRolesThatAreNullOrAbsent) {
  platform_.DataSequence("/v1/user", {R"({"id":1,"roles":null})", R"({"id":1})", "null"});
  auto null_roles = Call(tools_, "user_get", "{}");
  ASSERT_TRUE(null_roles) << null_roles.error().message();
  EXPECT_EQ(*null_roles, "{\n  \"id\": 1,\n  \"roles\": []\n}\n");
  auto absent = Call(tools_, "user_get", R"({"fields":["id","roles"]})");
  ASSERT_TRUE(absent) << absent.error().message();
  EXPECT_EQ(*absent, "{\n  \"id\": 1\n}\n");
  auto empty = Call(tools_, "user_get", "{}");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "{}\n");
}

TEST_F(AccountToolsTest, UserGetRefusesFieldsOutsideTheUserFields) {
  auto result = Call(tools_, "user_get", R"({"fields":["email","passwordHash"]})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), fmt::format("unknown field \"passwordHash\" — allowed: {}",
                                                  fmt::join(tooldesc::UserFields(), ", ")));
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AccountToolsTest, UserGetReplyThatIsNoObject) {
  platform_.Data("/v1/user", "[1]");
  auto result = Call(tools_, "user_get", "{}");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("unexpected response: "));
}

TEST_F(AccountToolsTest, AccountUpdateMergesOntoTheCurrentProfile) {
  platform_.Data(
      "/v1/user",
      R"({"id":1,"realname":"王小明","nickname":"xm","engname":null,"mobile":"138","sex":2,"email":"e"})");
  auto result = Call(tools_, "account_update", R"({"nickname":""})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "{\n"
            "  \"engname\": \"\",\n"
            "  \"mobile\": \"138\",\n"
            "  \"nickname\": \"\",\n"
            "  \"realname\": \"王小明\",\n"
            "  \"sex\": 2\n"
            "}\n");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          "GET /v1/user",
          R"(POST /v1/account/update {"engname":"","mobile":"138","nickname":"","realname":"王小明","sex":2})"));
}

TEST_F(AccountToolsTest, AccountUpdateSexIsSentAsAnUnsignedNumber) {
  platform_.Data("/v1/user", R"({"sex":"1","realname":7})");
  auto result = Call(tools_, "account_update", R"({"sex":3,"engname":"Tom"})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          "GET /v1/user",
          R"(POST /v1/account/update {"engname":"Tom","mobile":"","nickname":"","realname":"","sex":3})"));
}

TEST_F(AccountToolsTest, AccountUpdateOwnChecksFailBeforeAnyRequest) {
  struct Case {
    std::string input, want;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"sex":"1"})", "sex must be a number: 1 (male) or 2 (female)"},
           {R"({"sex":1.0})", "sex must be a number: 1 (male) or 2 (female)"},
           {R"({"sex":-1})", "sex must be a number: 1 (male) or 2 (female)"},
           {R"({"sex":1e0})", "sex must be a number: 1 (male) or 2 (female)"},
           {R"({"sex":null})", "sex must be a number: 1 (male) or 2 (female)"},
           {R"({"realname":null})", "realname must be a string"},
           {R"({"mobile":138,"realname":5})", "realname must be a string"},
           {R"({"mobile":138})", "mobile must be a string"},
           {"{}", "at least one of realname, nickname, engname, sex, mobile is required"},
           {"", "at least one of realname, nickname, engname, sex, mobile is required"}}) {
    auto result = Call(tools_, "account_update", c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().message(), c.want) << c.input;
  }
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AccountToolsTest, AccountUpdateWritesNothingWhenTheReadFails) {
  platform_.Refuse("/v1/user", "登录已过期", 401);
  auto refused = Call(tools_, "account_update", R"({"nickname":"n"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "登录已过期");

  FakePlatform platform;
  platform.Data("/v1/user", R"(["not","a","profile"])");
  auto wrong = Call(NewAccountTools(platform.creds(), platform.options()), "account_update",
                    R"({"nickname":"n"})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), ::testing::Not(StartsWith("unexpected response")));
  EXPECT_THAT(platform.Calls(), ElementsAre("GET /v1/user"));
}

TEST_F(AccountToolsTest, ChangePasswordChecksThenPosts) {
  auto result = Call(tools_, "change_password", R"({"oldPassword":" old ","newPassword":"密码"})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "Password changed successfully (密码修改成功). Every existing web/desktop session is "
            "now invalid — tell the user to log in again with the new password.");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(R"(POST /v1/change-password {"newPassword":"密码","oldPassword":" old "})"));
}

TEST_F(AccountToolsTest, ChangePasswordOwnChecks) {
  struct Case {
    std::string input, want;
  };
  for (const Case& c : std::vector<Case>{
           {"{}", "oldPassword is required"},
           {R"({"oldPassword":123,"newPassword":"secret1"})", "oldPassword is required"},
           {R"({"oldPassword":"a"})", "newPassword is required"},
           {R"({"oldPassword":"a","newPassword":"abcde"})",
            "newPassword must be at least 6 characters"}}) {
    auto result = CallUnguarded("change_password", c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().message(), c.want) << c.input;
  }
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AccountToolsTest, ChangePasswordRefusalIsThePlatformsMessage) {
  platform_.Refuse("/v1/change-password", "原密码错误");
  auto result = Call(tools_, "change_password", R"({"oldPassword":"bad","newPassword":"secret1"})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "原密码错误");
}

}  // namespace
}  // namespace desktop::tools
