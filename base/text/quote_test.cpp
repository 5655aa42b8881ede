/*
 * Fixes the literal that Quote gives for each class of input: plain text, short escapes, controls,
 * printable and unprintable characters, and broken UTF-8. A second table checks where
 * QuoteForMessage cuts. Expected values are mostly raw strings, so the backslashes in them are
 * literal output.
 */
#include "base/text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::text {
namespace {

TEST(QuoteTest, MatchesGoQuoting) {
  struct Case {
    std::string input;
    std::string want;
  };
  // The literal "a\xFF" is split before "b" because b is a hex digit and would extend the escape.
  // The bytes ED A0 80 would encode a surrogate, which UTF-8 forbids, so each is escaped by
  // itself.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"hello world", R"("hello world")"},
      {"a\"b\\c'", R"("a\"b\\c'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},           // combining mark
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},     // an encoded U+FFFD is printable
      {"\xC2\xA0", R"("\u00a0")"},              // no-break space
      {"\xC2\x85", R"("\u0085")"},              // C1 control
      {"\xC2\xAD", R"("\u00ad")"},              // soft hyphen (format)
      {"\xE2\x80\x8B", R"("\u200b")"},          // zero width space
      {"\xE2\x80\xA8", R"("\u2028")"},          // line separator
      {"\xE3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xCD\xB8", R"("\u0378")"},              // unassigned
      {"\xEE\x80\x80", R"("\ue000")"},          // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
      {"a\xFF"
       "b",
       R"("a\xffb")"},
      {"\xE2\x82", R"("\xe2\x82")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.input), c.want) << c.want;
  }
}

TEST(QuoteForMessageTest, CutsLongTextAtACharacterBoundary) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::string limit(kMessageQuoteMaxBytes, 'a');
  // Exactly 256 bytes pass uncut, and one more brings the ellipsis. In the last row 255 letters
  // and a two-byte character make 257 bytes, so only the letters remain.
  const std::vector<Case> cases = {
      {"a\xCC", R"("a\xcc")"},
      {limit, "\"" + limit + "\""},
      {limit + "b", "\"" + limit + "\"\u2026"},
      // A character straddling the limit is left out whole.
      {limit.substr(1) + "\xC3\xA9", "\"" + limit.substr(1) + "\"\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteForMessage(c.input), c.want) << c.want;
  }
}

}  // namespace
}  // namespace base::text
