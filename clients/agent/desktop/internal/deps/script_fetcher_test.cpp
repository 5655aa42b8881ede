#include "clients/agent/desktop/internal/deps/script_fetcher.h"

#include <gtest/gtest.h>

#include "base/testing/test_server.h"

namespace desktop::deps {
namespace {

using base::testing::Reply;

TEST(HttpsScriptFetcherTest, RefusesPlainHttp) {
  HttpsScriptFetcher fetcher;
  auto r = fetcher.Fetch(base::Context::Background(), "http://127.0.0.1:1/install.sh");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("only https"), std::string::npos);
}

TEST(HttpsScriptFetcherTest, BodyStatusAndSizeCap) {
  base::testing::TestServer server;
  server.On("/install.sh", {Reply::Text("#!/bin/sh\necho hi\n")});
  server.On("/missing.sh", {Reply::Text("not found", 404)});
  server.On("/big.sh", {Reply::Text(std::string(2000, 'x'))});
  HttpsScriptFetcher fetcher({.max_bytes = 1000, .require_https = false});

  auto ok = fetcher.Fetch(base::Context::Background(), server.Url("/install.sh"));
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(*ok, "#!/bin/sh\necho hi\n");

  auto missing = fetcher.Fetch(base::Context::Background(), server.Url("/missing.sh"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("HTTP status 404"), std::string::npos);

  auto big = fetcher.Fetch(base::Context::Background(), server.Url("/big.sh"));
  ASSERT_FALSE(big.has_value());
  EXPECT_TRUE(big.error().Is(base::ErrorKind::kTooLarge)) << big.error().message();
}

}  // namespace
}  // namespace desktop::deps
