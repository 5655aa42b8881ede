/*
 * Runs the administrator user tools against a FakePlatform that serves scripted replies and
 * records the requests it gets. A test scripts a path, calls a tool by name, then compares the
 * returned text or error and, in most cases, the exact requests. Call uses a tool as registered,
 * while CallUnguarded takes it out of the schema guard so that its own checks answer. Some loops
 * build a new platform for each case, so that neither replies nor recorded requests carry over to
 * the next.
 */
#include "clients/agent/desktop/internal/tools/platform/admin_user_tools.h"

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
using ::testing::IsEmpty;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so scripted replies and recorded requests start
// out empty every time.
class AdminUserToolsTest : public ::testing::Test {
 protected:
  // Takes the tool out of its guard before running it, so that a malformed input reaches the run
  // function and the message compared is the tool's own.
  base::Result<std::string> CallUnguarded(const std::string& name, std::string_view input) {
    return testing::Unguarded(tools_, name)->Execute(base::Context::Background(), input);
  }

  // Must stay declared before tools_, whose initialiser calls creds() and options() on it; members
  // are built in declaration order and destroyed in reverse.
  FakePlatform platform_;
  ToolMap tools_ = NewAdminUserTools(platform_.creds(), platform_.options());
};

TEST_F(AdminUserToolsTest, EightGuardedToolsFromTheCatalogue) {
  ASSERT_EQ(tools_.size(), 8u);
  // A fatal assertion inside the helper returns only from the helper; this wrapper makes its
  // failure end the test as well.
  ASSERT_NO_FATAL_FAILURE(
      testing::ExpectCatalogueGroupInsideGuard(tools_, tooldesc::AdminUserTools()));
}

TEST_F(AdminUserToolsTest, QueryPagesFiltersAndSlugsRoles) {
  // One reply gathers the awkward records: unlisted fields salt and email, a repeated role slug,
  // roles mixing objects with plain text, roles that is a bare string, and a null entry.
  platform_.Data(
      "/v1/user/list",
      R"({"list":[{"id":5,"username":"a","realname":"甲","mobile":"1","status":1,"salt":"x","email":"e",)"
      R"("roles":[{"slug":"teacher"},"user",{"slug":"teacher"}]},{"id":6,"roles":"admin"},null],"total":123})");
  // The classId is above the signed 64-bit range and has no exact double, so finding its digits
  // unchanged in the request shows that it was not converted on the way. The empty fields list
  // selects the default fields.
  auto result = Call(tools_, "admin_user_query",
                     R"({"status":1,"classId":12345678901234567890,"pageIndex":0,"fields":[]})");
  ASSERT_TRUE(result) << result.error().message();
  // Keys come out sorted, not in the order of the default field list, with two-space indents and a
  // final newline. The null entry must remain as {}.
  EXPECT_EQ(*result,
            "{\n"
            "  \"records\": [\n"
            "    {\n"
            "      \"id\": 5,\n"
            "      \"mobile\": \"1\",\n"
            "      \"realname\": \"甲\",\n"
            "      \"roles\": [\n"
            "        \"teacher\",\n"
            "        \"user\"\n"
            "      ],\n"
            "      \"status\": 1,\n"
            "      \"username\": \"a\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": 6,\n"
            "      \"roles\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"total\": 123\n"
            "}\n");
  // fields must be missing from the body, pageIndex 0 must have become 1, and pageSize must be
  // filled in as 20.
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/user/list {"classId":12345678901234567890,"pageIndex":1,"pageSize":20,"status":1})"));
}

TEST_F(AdminUserToolsTest, QueryWithRequestedFields) {
  // The second record has no email, which must give {} and not an email key with a null or empty
  // value.
  platform_.Data("/v1/user/list", R"({"list":[{"id":5,"email":"a@b"},{"id":6}],"total":2})");
  auto result = Call(tools_, "admin_user_query", R"({"fields":["email"],"pageSize":100})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "{\n  \"records\": [\n    {\n      \"email\": \"a@b\"\n    },\n    {}\n  ],\n"
            "  \"total\": 2\n}\n");
  // 100 is the upper limit of pageSize and goes out unchanged; the next test shows 101 being
  // refused.
  EXPECT_EQ(platform_.requests()[0].body, R"({"pageIndex":1,"pageSize":100})");
}

TEST_F(AdminUserToolsTest, QueryChecksFailBeforeAnyRequest) {
  // Platform records may hold salt, but it is not among the fields a caller may ask for, so naming
  // it is an error and not a silent omission.
  auto field = Call(tools_, "admin_user_query", R"({"fields":["salt"]})");
  ASSERT_FALSE(field);
  // Matching only the start leaves room for the list of allowed fields to change further on.
  EXPECT_THAT(field.error().message(),
              StartsWith("unknown field \"salt\" — allowed: id, createdAt"));
  auto page = Call(tools_, "admin_user_query", R"({"pageSize":101})");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "pageSize must be between 1 and 100");
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AdminUserToolsTest, QueryReplies) {
  // The replies are served in order: the first call gets null, the second a list that is an object
  // where an array is expected.
  platform_.DataSequence("/v1/user/list", {"null", R"({"list":{},"total":1})"});
  auto empty = Call(tools_, "admin_user_query", "{}");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "{\n  \"records\": [],\n  \"total\": 0\n}\n");
  auto wrong = Call(tools_, "admin_user_query", "{}");
  ASSERT_FALSE(wrong);
  // Only the prefix belongs to the tool, so the decoder's own wording after it is not pinned down.
  EXPECT_THAT(wrong.error().message(), StartsWith("unexpected list response: "));
}

TEST_F(AdminUserToolsTest, CreateSendsTheArgumentsUnchanged) {
  platform_.Data("/v1/user/create", R"({"id":42})");
  // status is written as 1.0 and must arrive as 1.0, not 1, which shows that the body keeps the
  // number's text.
  auto result =
      Call(tools_, "admin_user_create", R"({"mobile":"13800000000","sex":2,"status":1.0})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "User created successfully with ID: 42");
  EXPECT_THAT(platform_.Calls(),
              ElementsAre(R"(POST /v1/user/create {"mobile":"13800000000","sex":2,"status":1.0})"));
}

TEST_F(AdminUserToolsTest, CreateOwnChecks) {
  struct Case {
    std::string input, want;
  };
  // The third case has an acceptable password and still fails on the missing mobile. The last two
  // supply a mobile of "1" to get past that check and reach the password and sex checks.
  for (const Case& c : std::vector<Case>{
           {R"({"mobile":""})", "mobile is required"},
           {R"({"mobile":138})", "mobile is required"},
           {R"({"password":"secret1"})", "mobile is required"},
           {R"({"mobile":"1","password":"abcde"})", "password must be at least 6 characters"},
           {R"({"mobile":"1","sex":"2"})", "sex must be a number: 1 (male) or 2 (female)"}}) {
    auto result = CallUnguarded("admin_user_create", c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().message(), c.want) << c.input;
  }
  // The cases share platform_, so one look after the loop would reveal a request sent by any of
  // them.
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AdminUserToolsTest, CreatePasswordsTheToolLeavesToThePlatform) {
  platform_.Data("/v1/user/create", R"({"id":1})");
  // An absent password, an empty one and one of exactly 6 characters are all accepted. The first
  // two bodies must differ: an absent key is not filled in with "".
  ASSERT_TRUE(Call(tools_, "admin_user_create", R"({"mobile":"1"})"));
  ASSERT_TRUE(Call(tools_, "admin_user_create", R"({"mobile":"1","password":""})"));
  ASSERT_TRUE(Call(tools_, "admin_user_create", R"({"mobile":"1","password":"secret"})"));
  EXPECT_THAT(platform_.Calls(),
              ElementsAre(R"(POST /v1/user/create {"mobile":"1"})",
                          R"(POST /v1/user/create {"mobile":"1","password":""})",
                          R"(POST /v1/user/create {"mobile":"1","password":"secret"})"));
}

TEST_F(AdminUserToolsTest, CreateReplyWithoutId) {
  // The platform reports success here but names no id, and the tool must turn that into an error
  // instead of announcing a user without a number.
  platform_.Data("/v1/user/create", R"({"username":"u123"})");
  auto result = Call(tools_, "admin_user_create", R"({"mobile":"1"})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "create succeeded but response carried no id (server contract changed?)");
}

TEST_F(AdminUserToolsTest, EditWithStatusZeroSendsStoredNamesAndSex) {
  // The null nickname must go out as "", while the stored mobile, email and status must not appear
  // in the edit body at all.
  platform_.Data(
      "/v1/user/byId",
      R"({"id":5,"realname":"R","nickname":null,"engname":"E","sex":2,"mobile":"m","email":"e","status":1})");
  auto result = Call(tools_, "admin_user_edit", R"({"id":5,"status":0})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "User 5 updated successfully");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/user/byId {"id":5})",
          R"(POST /v1/user/edit {"engname":"E","id":5,"nickname":"","realname":"R","sex":2})"));
}

TEST_F(AdminUserToolsTest, EditOverlaysSuppliedFieldsAndRoleIds) {
  platform_.Data("/v1/user/byId", R"({"id":5,"realname":"R","sex":"2"})");
  // The id 5.7 is cut to 5 in both requests and in the answer. The supplied sex 1 replaces the
  // stored "2", and of the role ids only the positive one survives. engname is neither stored nor
  // supplied, so it goes out as "".
  auto result = Call(
      tools_, "admin_user_edit",
      R"({"id":5.7,"nickname":"","sex":1,"status":3,"adminRoleId":0,"teacherRoleId":3,"userRoleId":-2})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "User 5 updated successfully");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/user/byId {"id":5})",
          R"(POST /v1/user/edit {"engname":"","id":5,"nickname":"","realname":"R","sex":1,"status":3,"teacherRoleId":3})"));
}

TEST_F(AdminUserToolsTest, EditOwnChecksFailBeforeAnyRequest) {
  struct Case {
    std::string input, want;
  };
  // Expected by two cases: an id alone, and an id with an adminRoleId of 0, which is dropped
  // before the tool looks for something to edit.
  const std::string at_least_one =
      "at least one of realname, nickname, engname, sex, status, adminRoleId, teacherRoleId, "
      "userRoleId is required";
  // The first three inputs carry a valid realname, so the id is the only thing that can stop them.
  // A sex of 1.5 is a number but not a whole one, and gets the same message as a wrong type.
  for (const Case& c : std::vector<Case>{
           {R"({"realname":"R"})", "id is required"},
           {R"({"id":0,"realname":"R"})", "id is required"},
           {R"({"id":"","realname":"R"})", "id is required"},
           {R"({"id":5})", at_least_one},
           {R"({"id":5,"adminRoleId":0})", at_least_one},
           {R"({"id":5,"engname":1})", "engname must be a string"},
           {R"({"id":5,"sex":1.5})", "sex must be a number: 1 (male) or 2 (female)"}}) {
    auto result = CallUnguarded("admin_user_edit", c.input);
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().message(), c.want) << c.input;
  }
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AdminUserToolsTest, EditOfAMissingUserWritesNothing) {
  for (std::string data : {"{}", "null"}) {
    // A platform for each round lets the check below expect exactly one call: the read, with no
    // edit after it.
    FakePlatform platform;
    platform.Data("/v1/user/byId", data);
    auto result = Call(NewAdminUserTools(platform.creds(), platform.options()), "admin_user_edit",
                       R"({"id":9,"realname":"x"})");
    ASSERT_FALSE(result) << data;
    EXPECT_EQ(result.error().message(), "用户不存在") << data;
    EXPECT_THAT(platform.Calls(), ElementsAre(R"(POST /v1/user/byId {"id":9})")) << data;
  }
}

TEST_F(AdminUserToolsTest, IdActions) {
  struct Case {
    std::string tool, input, call, want;
  };
  // 8.9 is cut to 8, and -3 goes through because a negative id is not refused. The spaces around
  // the new password must arrive untrimmed.
  for (const Case& c : std::vector<Case>{
           {"admin_user_delete", R"({"id":7})", R"(POST /v1/user/delete {"id":7})",
            "User 7 deleted successfully"},
           {"admin_user_set_admin", R"({"id":8.9})", R"(POST /v1/user/setAdmin {"id":8})",
            "User 8 is now an administrator"},
           {"admin_user_remove_admin", R"({"id":-3})", R"(POST /v1/user/removeAdmin {"id":-3})",
            "User -3 is no longer an administrator"},
           {"admin_user_reset_password", R"({"id":7,"newPassword":" 新密码 "})",
            R"(POST /v1/user/resetPassword {"id":7,"newPassword":" 新密码 "})",
            "Password reset for user 7 (密码已重置). Their existing web/desktop sessions are now "
            "invalid — they must log in again with the new password."}}) {
    // No reply is scripted, yet the calls succeed, since these tools do not read the data of the
    // answer.
    FakePlatform platform;
    auto result = Call(NewAdminUserTools(platform.creds(), platform.options()), c.tool, c.input);
    ASSERT_TRUE(result) << c.tool << ": " << result.error().message();
    EXPECT_EQ(*result, c.want);
    EXPECT_THAT(platform.Calls(), ElementsAre(c.call));
  }
}

TEST_F(AdminUserToolsTest, IdAndPasswordChecks) {
  struct Case {
    std::string tool, input, want;
  };
  // 0.3 is cut to 0 and so counts as a missing id. A numeric newPassword is read as no text at
  // all, hence the "required" message and not the one about length.
  for (const Case& c : std::vector<Case>{
           {"admin_user_delete", R"({"id":0})", "id is required"},
           {"admin_user_set_admin", R"({"id":0.3})", "id is required"},
           {"admin_user_grant_vip", "{}", "id is required"},
           {"admin_user_reset_password", R"({"id":1})", "newPassword is required"},
           {"admin_user_reset_password", R"({"id":1,"newPassword":6})", "newPassword is required"},
           {"admin_user_reset_password", R"({"id":1,"newPassword":"12345"})",
            "newPassword must be at least 6 characters"}}) {
    auto result = CallUnguarded(c.tool, c.input);
    ASSERT_FALSE(result) << c.tool << " " << c.input;
    EXPECT_EQ(result.error().message(), c.want) << c.tool << " " << c.input;
  }
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

TEST_F(AdminUserToolsTest, GrantVipReadsTheExpiryBack) {
  // Only the read is scripted with data, because the tool takes nothing from the reply to the
  // grant.
  platform_.Data("/v1/user/byId", R"({"id":7,"vipExpireAt":"2026-10-15T08:00:00+08:00"})");
  auto result = Call(tools_, "admin_user_grant_vip", R"({"id":7})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "User 7 granted VIP for 1 month (VIP expires 2026-10-15)");
  EXPECT_THAT(platform_.Calls(),
              ElementsAre(R"(POST /v1/user/vip {"id":7})", R"(POST /v1/user/byId {"id":7})"));
}

TEST_F(AdminUserToolsTest, GrantVipWithoutAReadableExpiry) {
  // None of these replies holds a time that parses: the key is absent, empty, not a date or null,
  // or the whole record is null. Each must still report the grant, just without an expiry.
  for (std::string data : {R"({"id":7})", R"({"vipExpireAt":""})", R"({"vipExpireAt":"soon"})",
                           R"({"vipExpireAt":null})", "null"}) {
    FakePlatform platform;
    platform.Data("/v1/user/byId", data);
    auto result = Call(NewAdminUserTools(platform.creds(), platform.options()),
                       "admin_user_grant_vip", R"({"id":7})");
    ASSERT_TRUE(result) << data << ": " << result.error().message();
    EXPECT_EQ(*result, "User 7 granted VIP for 1 month") << data;
  }
}

TEST_F(AdminUserToolsTest, GrantVipReadBackFailureIsTheError) {
  platform_.Refuse("/v1/user/byId", "用户不存在");
  auto result = Call(tools_, "admin_user_grant_vip", R"({"id":7})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "用户不存在");
  EXPECT_EQ(platform_.Calls().size(), 2u) << "the grant went out before the read";

  // The same platform is used again with its count already at 2. A refused grant adds one call and
  // gives 3; a read after it would give 4.
  platform_.Refuse("/v1/user/vip", "没有权限");
  auto refused = Call(tools_, "admin_user_grant_vip", R"({"id":7})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "没有权限");
  EXPECT_EQ(platform_.Calls().size(), 3u) << "no read after a refused grant";
}

}  // namespace
}  // namespace desktop::tools
