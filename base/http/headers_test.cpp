#include "base/http/headers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http/url.h"

namespace base::http {
namespace {

using ::testing::ElementsAre;

TEST(HeadersTest, CanonicalNames) {
  EXPECT_EQ(CanonicalHeaderName("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderName("X-API-KEY"), "X-Api-Key");
  EXPECT_EQ(CanonicalHeaderName("anthropic-version"), "Anthropic-Version");
  EXPECT_EQ(CanonicalHeaderName("bad name"), "bad name");
}

TEST(HeadersTest, SetReplacesWhateverTheCase) {
  Headers h;
  h.Add("accept", "a");
  h.Add("Accept", "b");
  h.Set("X-Thing", "1");
  EXPECT_THAT(h.Values("ACCEPT"), ElementsAre("a", "b"));
  h.Set("ACCEPT", "c");
  EXPECT_THAT(h.Values("accept"), ElementsAre("c"));
  EXPECT_EQ(h.GetOr("x-thing"), "1");
  EXPECT_EQ(h.GetOr("missing", "none"), "none");
  EXPECT_EQ(h.fields()[0].first, "X-Thing");
  EXPECT_EQ(h.fields()[1].first, "Accept");
  h.Remove("x-THING");
  EXPECT_FALSE(h.Has("X-Thing"));
}

TEST(UrlTest, ParseUrl) {
  auto u = ParseUrl("https://user:pw@Example.com/v1/x?key=s#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 443);
  EXPECT_EQ(u->path, "/v1/x");
  EXPECT_EQ(u->query, "key=s");

  auto v6 = ParseUrl("http://[::1]:8080");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 8080);
  EXPECT_EQ(v6->path, "/");

  for (const char* bad : {"", "/relative", "ftp://host/x", "http://", "http://exa mple.com/"}) {
    auto r = ParseUrl(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(ErrorKind::kInvalidArgument)) << bad;
  }
}

TEST(UrlTest, RedactDropsCredentialsAndQuery) {
  EXPECT_EQ(RedactUrl("https://u:secret@h.com/p?key=secret#x"), "https://h.com/p");
  EXPECT_EQ(RedactUrl("http://h.com/a@b"), "http://h.com/a@b");
  EXPECT_EQ(RedactUrl("http://h.com"), "http://h.com");
}

}  // namespace
}  // namespace base::http
