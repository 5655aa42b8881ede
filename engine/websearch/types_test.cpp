/*
 * Pins down the text and address helpers of the web search engine, mostly by small tables of input
 * and expected output. Malformed UTF-8 is fed in on purpose, since results from the web may hold
 * it. The tests share no state; the timeout test sets its environment variable through a scoped
 * object, so each row starts afresh.
 */
#include "engine/websearch/types.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/scoped_env.h"
#include "engine/websearch/url_parts.h"

namespace engine::websearch {
namespace {

using namespace std::chrono_literals;

TEST(CollapseTest, RunsOfWhiteSpaceBecomeOneBlank) {
  EXPECT_EQ(Collapse("  one \t\n two  "), "one two");
  // U+00A0 and U+2028 stand side by side here, so they count as white space and as one run.
  EXPECT_EQ(Collapse("a\u00a0\u2028b"), "a b");
  EXPECT_EQ(Collapse(" \n\t "), "");
  EXPECT_EQ(Collapse("x\xff y"), "x\xff y");  // an invalid byte is kept, not white space
}

TEST(TruncateRunesTest, CutsByCodePoints) {
  struct Case {
    std::string_view text;
    int64_t n;
    std::string_view want;
    bool cut;
  };
  // The limit counts code points, not bytes: "héllo" cut at 2 keeps three bytes, because é takes
  // two. The flag tells whether text was dropped, so an empty text at 0 is not cut while "hello"
  // at 0 is. A negative limit acts as 0.
  const Case cases[] = {
      {"hello", 3, "hel", true},
      {"hello", 0, "", true},
      {"", 0, "", false},
      {"hello", 5, "hello", false},
      {"h\xc3\xa9llo", 2, "h\xc3\xa9", true},
      {"abc", -1, "", true},
  };
  for (const Case& c : cases) {
    auto [got, cut] = TruncateRunes(c.text, c.n);
    EXPECT_EQ(got, c.want) << c.text << " " << c.n;
    EXPECT_EQ(cut, c.cut) << c.text << " " << c.n;
  }
  // The stray byte counts as one rune: h, é and \xff make 3.
  EXPECT_EQ(Utf8RuneCount("h\xc3\xa9\xff"), 3u);
}

TEST(HostLabelTest, HostWithPortOrTheAddressItself) {
  EXPECT_EQ(HostLabel("https://Example.org:8443/a?b"), "Example.org:8443");
  EXPECT_EQ(HostLabel("https://user:pw@example.org/x"), "example.org");
  EXPECT_EQ(HostLabel("http://[::1]:80/"), "[::1]:80");
  EXPECT_EQ(HostLabel("not a url"), "not a url");
  // A scheme without "//" has no authority, so the whole input serves as the label.
  EXPECT_EQ(HostLabel("mailto:someone"), "mailto:someone");
  EXPECT_EQ(HostLabel("http://x\x01"), "http://x\x01");
}

TEST(SplitUrlTest, RefusesMalformedAddresses) {
  EXPECT_FALSE(SplitUrl("http://[::1/").has_value());
  EXPECT_FALSE(SplitUrl("http://host:8a/").has_value());
  EXPECT_FALSE(SplitUrl(":nothing").has_value());
  // The newline is what fails; a blank alone passes SplitUrl.
  EXPECT_FALSE(SplitUrl("a b\n").has_value());
  auto ok = SplitUrl("FTP://files.example:21/pub?x=1#frag");
  ASSERT_TRUE(ok.has_value());
  // The scheme keeps its case, and the fragment is dropped without a field of its own.
  EXPECT_EQ(ok->scheme, "FTP");
  EXPECT_EQ(ok->hostname, "files.example");
  EXPECT_EQ(ok->port, "21");
  EXPECT_EQ(ok->path, "/pub");
  EXPECT_EQ(ok->query, "x=1");
}

TEST(RequestTimeoutFromEnvTest, DurationTextsAndTheDefault) {
  struct Case {
    const char* value;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {"1m30s", 90s}, {" 5s ", 5s}, {"word", 20s},    {"0s", 20s},
      {"-5s", 20s},   {"", 20s},    {"250ms", 250ms},
  };
  for (const Case& c : cases) {
    base::testing::ScopedEnv env{{"ORVANE_WEB_TIMEOUT", c.value}};
    EXPECT_EQ(RequestTimeoutFromEnv(), c.want) << c.value;
  }
  base::testing::ScopedEnv cleared{{"ORVANE_WEB_TIMEOUT", nullptr}};
  EXPECT_EQ(RequestTimeoutFromEnv(), 20s);
}

TEST(RateLimitErrorTest, TextAndDetailTravelTogether) {
  RateLimitError limited{"exa", 2s, "slow down"};
  // The wait of 2s is not in the message, so a caller can only get it by finding the typed detail
  // through the wrapping.
  base::Error e = base::Error::Wrap("outer", limited.ToError());
  EXPECT_EQ(e.message(), "outer: exa: rate limited (slow down)");
  const RateLimitError* found = e.Find<RateLimitError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->retry_after, 2s);
  EXPECT_EQ((RateLimitError{"tavily", 0s, ""}).Message(), "tavily: rate limited");
}

TEST(ToLowerSimpleTest, MapsEachCodePoint) {
  EXPECT_EQ(ToLowerSimple("ABC \xc3\x89t\xc3\xa9"), "abc \xc3\xa9t\xc3\xa9");
  // The Kelvin sign lowers to a one-byte k; U+0130 to a plain i (simple mapping).
  EXPECT_EQ(ToLowerSimple("\xe2\x84\xaa"), "k");
  EXPECT_EQ(ToLowerSimple("\xc4\xb0"), "i");
  EXPECT_EQ(ToLowerSimple("\xff"), "\xff");
}

}  // namespace
}  // namespace engine::websearch
