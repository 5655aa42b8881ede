#include "clients/agent/desktop/internal/platformapi/rest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"

namespace desktop::platformapi {
namespace {

using base::testing::HasKind;
using base::testing::IsOk;
using base::testing::Reply;
using base::testing::TestServer;

// A connection that ends part-way through the body still gives a reply: the
// bytes that arrived, for the caller to judge (an envelope cut short is then
// no envelope).
TEST(RestClientTest, BodyCutShortIsWhatArrived) {
  TestServer server;
  server.On("/api/v1/x", Reply(502).ContentLength(100).Send(R"({"code":0,"da)").Close());
  RestClient client(RestOptions{});
  base::Result<RestReply> reply = client.Exchange(
      base::Context::Background(), base::http::Request::Get(server.Url("/api/v1/x")));
  ASSERT_THAT(reply, IsOk());
  EXPECT_EQ(reply->status, 502);
  EXPECT_EQ(reply->body, R"({"code":0,"da)");
}

TEST(SetBearerTest, TokensThatWouldStartAHeaderAreRefused) {
  for (const std::string& token :
       {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("\r\n")}) {
    base::http::Request request;
    EXPECT_THAT(SetBearer(request, token), HasKind(base::ErrorKind::kInvalidArgument));
    EXPECT_FALSE(request.headers.Has("Authorization"));
  }
  base::http::Request request;
  ASSERT_THAT(SetBearer(request, "t0k.en"), IsOk());
  EXPECT_EQ(request.headers.Get("Authorization"), "Bearer t0k.en");
}

}  // namespace
}  // namespace desktop::platformapi
