/*
 * Checks decoding from both ends, counting, validation, encoding and repair against literal byte
 * strings. Most inputs sit on a border of the UTF-8 rules, such as the last code point before the
 * surrogates or a sequence cut short. The same malformed bytes recur across the tests, since each
 * function has to treat them alike.
 */
#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::text {
namespace {

// Shared by the tests of DecodeRune and DecodeLastRune; rune and size are the expected result.
struct DecodeCase {
  std::string name;
  std::string input;
  char32_t rune;
  size_t size;
};

TEST(DecodeRuneTest, Table) {
  // The "nul" input passes its length because a string built from the bare literal would stop at
  // the zero byte. F4 8F and ED 9F hold the highest second byte allowed after their lead bytes,
  // and F4 90 and ED A0 are one step beyond.
  const std::vector<DecodeCase> cases = {
      {"empty", "", kRuneError, 0},
      {"ascii", "a", 'a', 1},
      {"nul", std::string("\0x", 2), 0, 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"encoded replacement char is valid", "\xEF\xBF\xBD", kRuneError, 3},
      {"max rune", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"above max rune", "\xF4\x90\x80\x80", kRuneError, 1},
      {"lone continuation", "\x80", kRuneError, 1},
      {"overlong two bytes", "\xC0\x80", kRuneError, 1},
      {"overlong C1", "\xC1\xBF", kRuneError, 1},
      {"overlong three bytes", "\xE0\x80\xAF", kRuneError, 1},
      {"overlong four bytes", "\xF0\x80\x80\xAF", kRuneError, 1},
      {"surrogate", "\xED\xA0\x80", kRuneError, 1},
      {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"truncated three", "\xE2\x82", kRuneError, 1},
      {"truncated then ascii",
       "\xE2\x82"
       "a",
       kRuneError, 1},
      {"bad third byte", "\xE2\x82\x41", kRuneError, 1},
      {"F5 lead", "\xF5\x80\x80\x80", kRuneError, 1},
      {"FF", "\xFF", kRuneError, 1},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.input);
    EXPECT_EQ(d.rune, c.rune) << c.name;
    EXPECT_EQ(d.size, c.size) << c.name;
  }
}

TEST(DecodeLastRuneTest, Table) {
  // In "truncated tail" the look-back finds E2 at offset 1, but it decodes with size 1 and ends at
  // 2 instead of 3, so only the last byte is returned. With five continuation bytes the search
  // gives up after four.
  const std::vector<DecodeCase> cases = {
      {"empty", "", kRuneError, 0},
      {"ascii", "xa", 'a', 1},
      {"euro", "x\xE2\x82\xAC", 0x20AC, 3},
      {"emoji only", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"truncated tail", "a\xE2\x82", kRuneError, 1},
      {"lead byte at end", "a\xC3", kRuneError, 1},
      {"five continuations", "\x80\x80\x80\x80\x80", kRuneError, 1},
      {"valid then stray continuation", "\xC3\xA9\x80", kRuneError, 1},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeLastRune(c.input);
    EXPECT_EQ(d.rune, c.rune) << c.name;
    EXPECT_EQ(d.size, c.size) << c.name;
  }
}

TEST(RuneCountTest, EachInvalidByteCountsOnce) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("hello"), 5u);
  EXPECT_EQ(RuneCount("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(RuneCount("\xE4\xBD\xA0\xE5\xA5\xBD"), 2u);  // two CJK characters
  EXPECT_EQ(RuneCount("\xE2\x82"), 2u);                  // truncated: two bytes, two runes
  // ED rejects A0 as its second byte, and A0 and 80 are then strays, which makes three.
  EXPECT_EQ(RuneCount("\xED\xA0\x80"), 3u);              // encoded surrogate
  EXPECT_EQ(RuneCount("a\xFF"
                      "b"),
            3u);
}

TEST(IsValidUtf8Test, Table) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
  EXPECT_FALSE(IsValidUtf8("a\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
  // These bytes would spell the surrogate U+DC00.
  EXPECT_FALSE(IsValidUtf8("\xED\xB0\x80"));
  EXPECT_FALSE(IsValidUtf8("\xF0\x9F\x98"));
}

TEST(AppendRuneTest, EncodesAndReplacesUnencodable) {
  std::string out;
  // One code point for each encoded length, from 1 to 4 bytes.
  for (char32_t r : {char32_t{'A'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
    AppendRune(out, r);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // AppendRune adds to what is there, so the earlier output has to go first.
  out.clear();
  AppendRune(out, 0xD800);
  AppendRune(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
  // The values sit on the borders where the length changes; U+DFFF is a surrogate and counts as
  // the 3 bytes of U+FFFD.
  EXPECT_EQ(RuneLen(0x7F), 1u);
  EXPECT_EQ(RuneLen(0x7FF), 2u);
  EXPECT_EQ(RuneLen(0xFFFF), 3u);
  EXPECT_EQ(RuneLen(0x10000), 4u);
  EXPECT_EQ(RuneLen(0xDFFF), 3u);
}

TEST(ReplaceInvalidUtf8Test, OneReplacementPerInvalidByte) {
  EXPECT_EQ(ReplaceInvalidUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
  // E2 and 82 are replaced one by one, so 4 bytes of input become 8.
  EXPECT_EQ(ReplaceInvalidUtf8("a\xE2\x82"
                               "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ReplaceInvalidUtf8("\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace base::text
