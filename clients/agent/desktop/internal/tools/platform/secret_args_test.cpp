/*
 * Tests the list of secret argument names, the masking built on it, and the promise that passwords
 * leave the tools only in a request body. The first test compares the list with the catalogue's
 * schemas, the second masks sample inputs, and the third runs the real account and admin tools
 * against a fake platform while capturing the log.
 */
#include "clients/agent/desktop/internal/tools/platform/secret_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/log/log.h"
#include "clients/agent/desktop/internal/tools/platform/account_tools.h"
#include "clients/agent/desktop/internal/tools/platform/admin_user_tools.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using testing::FakePlatform;
using ::testing::HasSubstr;
using ::testing::Not;

// Every secret argument of the catalogue is on the list.
TEST(SecretArgumentsTest, ListNamesThePasswordArguments) {
  EXPECT_TRUE(IsSecretArgument("password"));
  EXPECT_TRUE(IsSecretArgument("oldPassword"));
  EXPECT_TRUE(IsSecretArgument("newPassword"));
  // Matching is exact, so another letter case is another name.
  EXPECT_FALSE(IsSecretArgument("Password"));
  EXPECT_FALSE(IsSecretArgument("mobile"));
  for (const tooldesc::Tool& entry : tooldesc::AllTools()) {
    for (std::string_view name : {"\"password\"", "\"oldPassword\"", "\"newPassword\""}) {
      // Looks in the schema text for the quoted name directly followed by a colon, which is how a
      // property key is written; a name in a list of required arguments has no colon after it.
      if (entry.input_schema.find(std::string(name) + ":") == std::string::npos) continue;
      // Drops the quotes: "password" with them is 10 characters, and substr(1, 8) leaves the bare
      // name.
      EXPECT_TRUE(IsSecretArgument(name.substr(1, name.size() - 2))) << entry.name;
    }
  }
}

TEST(SecretArgumentsTest, MaskingReplacesOnlyTheSecretValues) {
  struct Case {
    const char* input;
    const char* want;
  };
  // The inputs without a secret name keep their spacing and the number 1.50, which shows they are
  // returned as they came and not parsed and rewritten. Broken and empty input also comes back as
  // it is. The escaped name is masked and, because that object is rewritten, comes out in plain
  // letters.
  for (const Case& c : {
           Case{R"({"username":"ann","password":"pw"})",
                R"({"username":"ann","password":"********"})"},
           Case{R"({"oldPassword":"a","newPassword":"b"})",
                R"({"oldPassword":"********","newPassword":"********"})"},
           Case{R"({"password_hint":"x", "n": 1.50})", R"({"password_hint":"x", "n": 1.50})"},
           Case{R"({"note":"my password is pw"})", R"({"note":"my password is pw"})"},
           Case{R"(["password","pw"])", R"(["password","pw"])"},
           Case{R"({"password": )", R"({"password": )"},
           Case{"", ""},
           Case{R"({"pass\u0077ord":"pw"})", R"({"password":"********"})"},
       }) {
    EXPECT_EQ(MaskSecretArguments(c.input), c.want) << c.input;
  }
}

// With the log at debug, the password goes to the platform in the request
// body and nowhere else: no log line, no error and no result text.
TEST(SecretArgumentsTest, PasswordsReachOnlyTheRequestBody) {
  // The first case's new password is this text plus an x, so one substring search finds both of
  // its passwords.
  const std::string kSecret = "s3cr3t-Pa55";
  const std::string kShort = "sh0rt";
  struct Case {
    std::string tool, input, refusal_path;
  };
  const Case cases[] = {
      {"change_password",
       R"({"oldPassword":")" + kSecret + R"(","newPassword":")" + kSecret + R"(x"})",
       "/v1/change-password"},
      {"admin_user_create", R"({"mobile":"13800000000","password":")" + kSecret + R"("})",
       "/v1/user/create"},
      {"admin_user_reset_password", R"({"id":7,"newPassword":")" + kSecret + R"("})",
       "/v1/user/resetPassword"},
      {"change_password",
       R"({"oldPassword":")" + kSecret + R"(","newPassword":")" + kShort + R"("})", ""},
      {"admin_user_create", R"({"mobile":"13800000000","password":")" + kShort + R"("})", ""},
      {"admin_user_reset_password", R"({"id":7,"newPassword":")" + kShort + R"("})", ""},
  };
  for (const Case& c : cases) {
    // Cases with an empty refusal path set up no refusal, so both of their passes run alike.
    for (bool refused : {false, true}) {
      SCOPED_TRACE(c.tool + (refused ? " refused " : " accepted ") + c.input);
      FakePlatform platform;
      platform.Data("/v1/user/create", R"({"id":9})");
      if (refused && !c.refusal_path.empty()) platform.Refuse(c.refusal_path, "旧密码错误", 400);
      ToolMap tools = NewAccountTools(platform.creds(), platform.options());
      ToolMap admin = NewAdminUserTools(platform.creds(), platform.options());
      // merge moves the admin tools over, leaving one map to look up each case's tool in.
      tools.merge(admin);
      std::string said;
      {
        // The capture covers just the call, and its text is read before the scope ends.
        base::log::ScopedCapture capture;
        auto result = Call(tools, c.tool, c.input);
        // Log, result and error are joined so that one search covers all that the call said.
        said = capture.text() + "\n" + (result ? *result : result.error().message());
      }
      for (const std::string& secret : {kSecret, kShort}) {
        EXPECT_THAT(said, Not(HasSubstr(secret)));
      }
      // The body is left out of this check, since that is where the password belongs.
      for (const auto& r : platform.requests()) {
        EXPECT_THAT(r.path + r.query, Not(HasSubstr(kSecret)));
      }
    }
  }
}

}  // namespace
}  // namespace desktop::tools
