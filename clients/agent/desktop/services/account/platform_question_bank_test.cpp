/*
 * Checks against a local test server that both look-ups send the given token as bearer and return
 * the platform's data.
 */
#include "clients/agent/desktop/services/account/platform_question_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/test_server.h"

namespace desktop::services {
namespace {

using ::testing::HasSubstr;

TEST(PlatformQuestionBankTest, LooksUpWithTheGivenAccount) {
  base::testing::TestServer server;
  server.On("/api/v1/question/byId",
            base::testing::Reply::Json(R"({"code":0,"message":"ok","data":{"id":7}})"));
  server.On("/api/v1/question/doc/get",
            base::testing::Reply::Json(R"({"code":0,"message":"ok","data":{"questionId":7}})"));
  auto bank = NewPlatformQuestionBank();

  auto full = bank->FetchQuestionFull(server.Url(), "tok-1", 7);
  ASSERT_TRUE(full.has_value()) << full.error().message();
  // The envelope's code and message are gone; data comes back indented by two spaces with a final
  // newline.
  EXPECT_EQ(*full, "{\n  \"id\": 7\n}\n");
  auto doc = bank->FetchQuestionDoc(server.Url(), "tok-1", 7);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_THAT(*doc, HasSubstr("\"questionId\": 7"));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");

  // Empty credentials must give an error. This comes after the requests were copied, so it cannot
  // disturb their count of 2.
  auto signed_out = bank->FetchQuestionFull("", "", 7);
  EXPECT_FALSE(signed_out.has_value());
}

}  // namespace
}  // namespace desktop::services
