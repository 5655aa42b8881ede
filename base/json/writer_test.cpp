/*
 * Pins the exact bytes that Write and Quote produce. One sample value goes through the named
 * option sets; further tests take scalars, key order, string escaping and raw values, and the last
 * one parses the output back and compares it with the input. Expected texts are spelled out in
 * full, so a change in white space, member order or escape spelling fails here. Where a loop runs
 * over a table, each case's name is streamed into the failure message to tell which one broke.
 */
#include "base/json/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/reader.h"

namespace base::json {
namespace {

// {"b":1,"a":[1,"x<y>&z",{}],"c":{"d":null,"e":true},"empty":[]}
Value Sample() {
  // The keys start with "b" before "a", so insertion order and sorted order give different texts.
  // The string holds all three HTML characters, and an empty object and an empty array are
  // included because indented output must not spread them over several lines.
  return Value::MakeObject({
      {"b", 1},
      {"a", Value::MakeArray({1, "x<y>&z", Value::MakeObject()})},
      {"c", Value::MakeObject({{"d", nullptr}, {"e", true}})},
      {"empty", Value::MakeArray()},
  });
}

TEST(WriteTest, Profiles) {
  struct Case {
    const char* name;
    WriteOptions options;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"compact", kCompact,
       R"({"b":1,"a":[1,"x\u003cy\u003e\u0026z",{}],"c":{"d":null,"e":true},"empty":[]})"},
      {"compact unescaped", kCompactUnescaped,
       R"({"b":1,"a":[1,"x<y>&z",{}],"c":{"d":null,"e":true},"empty":[]})"},
      {"indented", kIndented,
       "{\n"
       "  \"b\": 1,\n"
       "  \"a\": [\n"
       "    1,\n"
       "    \"x\\u003cy\\u003e\\u0026z\",\n"
       "    {}\n"
       "  ],\n"
       "  \"c\": {\n"
       "    \"d\": null,\n"
       "    \"e\": true\n"
       "  },\n"
       "  \"empty\": []\n"
       "}"},
      {"tool result", kToolResult,
       "{\n"
       "  \"a\": [\n"
       "    1,\n"
       "    \"x<y>&z\",\n"
       "    {}\n"
       "  ],\n"
       "  \"b\": 1,\n"
       "  \"c\": {\n"
       "    \"d\": null,\n"
       "    \"e\": true\n"
       "  },\n"
       "  \"empty\": []\n"
       "}\n"},
      {"settings file", kSettingsFile,
       "{\n"
       "  \"a\": [\n"
       "    1,\n"
       "    \"x\\u003cy\\u003e\\u0026z\",\n"
       "    {}\n"
       "  ],\n"
       "  \"b\": 1,\n"
       "  \"c\": {\n"
       "    \"d\": null,\n"
       "    \"e\": true\n"
       "  },\n"
       "  \"empty\": []\n"
       "}\n"},
      {"four spaces sorted compact newline",
       WriteOptions{.sort_keys = true, .trailing_newline = true},
       R"({"a":[1,"x\u003cy\u003e\u0026z",{}],"b":1,"c":{"d":null,"e":true},"empty":[]})"
       "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(Sample(), c.options), c.want) << c.name;
  }
}

// The trailing line feed follows a bare scalar too, and indentation changes nothing where there
// are no members to put on lines of their own.
TEST(WriteTest, Scalars) {
  EXPECT_EQ(Write(Value()), "null");
  EXPECT_EQ(Write(Value(false), kIndented), "false");
  EXPECT_EQ(Write(Value(3), kToolResult), "3\n");
  EXPECT_EQ(Write(Value::MakeArray(), kIndented), "[]");
  EXPECT_EQ(Write(Value::MakeObject(), kIndented), "{}");
}

TEST(WriteTest, SortsKeysByByteOrder) {
  // Bytes compare as unsigned: the empty key comes first, then "B" (0x42), "_" (0x5F) and "a"
  // (0x61). "a" precedes "a b" as its prefix, and the key starting with 0xC3 comes last; compared
  // as signed char it would land before "B".
  Value v = Value::MakeObject(
      {{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}, {"a", 4}, {"", 5}, {"a b", 6}, {"_", 7}});
  EXPECT_EQ(Write(v, WriteOptions{.sort_keys = true}),
            "{\"\":5,\"B\":2,\"_\":7,\"a\":4,\"a b\":6,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(QuoteTest, EscapingRules) {
  struct Case {
    std::string name;
    std::string input;
    std::string escaped;    // escape_html = true
    std::string unescaped;  // escape_html = false
  };
  const std::vector<Case> cases = {
      {"plain", "abc", R"("abc")", R"("abc")"},
      {"quote backslash slash", "\"\\/", R"("\"\\/")", R"("\"\\/")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {"other controls lower-case hex", std::string("\0\x01\x1f\x0b", 4),
       R"("\u0000\u0001\u001f\u000b")", R"("\u0000\u0001\u001f\u000b")"},
      {"delete is literal", "\x7f", "\"\x7f\"", "\"\x7f\""},
      {"html", "<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")",
       R"("<a href=\"x\">&amp;</a>")"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")", R"("a\u2028b\u2029")"},
      {"non-ascii literal", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\"",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
      {"invalid byte",
       "a\xFF"
       "b",
       R"("a\ufffdb")", R"("a\ufffdb")"},
      {"truncated sequence: one per byte", "\xE2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    // Leaves the second argument out on purpose, so this also checks that HTML escaping is on by
    // default.
    EXPECT_EQ(Quote(c.input), c.escaped) << c.name;
    EXPECT_EQ(Quote(c.input, false), c.unescaped) << c.name;
  }
}

TEST(WriteTest, KeysAreEscapedLikeStrings) {
  Value v = Value::MakeObject({{"<k>\n\xFF", 1}});
  EXPECT_EQ(Write(v), R"({"\u003ck\u003e\n\ufffd":1})");
}

TEST(WriteRawTest, CompactAndIndentedKeepOrderAndText) {
  // The text 1.50 would lose its last zero if it went through a double, and the keys z, y, x are
  // in descending order, so both show that the raw text is carried over. Only the white space
  // between tokens may change.
  auto raw = Value::Raw(" { \"z\" : [1.50, {\"b\":2,\"a\":\"<&>\"}], \"y\":{ } ,\"x\":[ ]} ");
  ASSERT_TRUE(raw);
  EXPECT_EQ(Write(*raw), R"({"z":[1.50,{"b":2,"a":"\u003c\u0026\u003e"}],"y":{},"x":[]})");
  EXPECT_EQ(Write(*raw, kCompactUnescaped), R"({"z":[1.50,{"b":2,"a":"<&>"}],"y":{},"x":[]})");

  // Sorting applies to the parent alone: "n" moves ahead of "raw" although it was added second,
  // while z, y, x and b, a inside the raw value stay put. The raw part is indented from its depth
  // in the parent, so "z" stands at four spaces, not two.
  Value parent = Value::MakeObject({{"raw", *raw}, {"n", 1}});
  EXPECT_EQ(Write(parent, kToolResult),
            "{\n"
            "  \"n\": 1,\n"
            "  \"raw\": {\n"
            "    \"z\": [\n"
            "      1.50,\n"
            "      {\n"
            "        \"b\": 2,\n"
            "        \"a\": \"<&>\"\n"
            "      }\n"
            "    ],\n"
            "    \"y\": {},\n"
            "    \"x\": []\n"
            "  }\n"
            "}\n");
}

TEST(WriteRawTest, StringsKeepTheirEscapes) {
  EXPECT_EQ(Write(*Value::Raw(R"( "\u0041\n\"\\ [x, y] {a: b}" )")),
            R"("\u0041\n\"\\ [x, y] {a: b}")");
  // Separators: escaped only with HTML escaping, as a standard encoder does for embedded JSON.
  auto sep = Value::Raw(
      "\"a\xE2\x80\xA8"
      "b\"");
  EXPECT_EQ(Write(*sep), R"("a\u2028b")");
  EXPECT_EQ(Write(*sep, kCompactUnescaped),
            "\"a\xE2\x80\xA8"
            "b\"");
  // Invalid UTF-8 is never written out.
  EXPECT_EQ(Write(*Value::Raw("[\"a\xFF\"]"), kIndented), "[\n  \"a\\ufffd\"\n]");
  EXPECT_EQ(Write(*Value::Raw(" 12 ")), "12");
}

TEST(WriteTest, OutputReadsBackEqual) {
  Value v = Sample();
  v["raw"] = *Value::Raw(R"({"q": [1.0, "\u00e9"]})");
  for (const WriteOptions& options :
       {kCompact, kCompactUnescaped, kIndented, kToolResult, kSettingsFile}) {
    auto back = Parse(Write(v, options));
    ASSERT_TRUE(back);
    // The parsed output has an ordinary object where v has a raw value, so the expected value gets
    // the same text parsed. Two of the profiles sort the keys, so this comparison also expects
    // objects to be equal whatever the order of their members.
    Value want = v;
    want["raw"] = *Parse(R"({"q": [1.0, "\u00e9"]})");
    EXPECT_EQ(*back, want);
  }
}

}  // namespace
}  // namespace base::json
