#include "base/json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/writer.h"

namespace base::json {
namespace {

Value MustParse(std::string_view text) {
  auto v = Parse(text);
  EXPECT_TRUE(v) << text << ": " << v.error().message();
  return v ? *std::move(v) : Value();
}

TEST(ParseTest, Scalars) {
  EXPECT_EQ(MustParse("null"), Value());
  EXPECT_EQ(MustParse(" true "), Value(true));
  EXPECT_EQ(MustParse("\n\tfalse\r\n"), Value(false));
  EXPECT_EQ(MustParse("\"a\\u00e9\\n\\\"\\/\""), Value("a\xC3\xA9\n\"/"));
  EXPECT_EQ(MustParse("\"\\u0000\"").AsString(), std::string("\0", 1));
  EXPECT_EQ(MustParse("\"\\ud83d\\ude00\""), Value("\xF0\x9F\x98\x80"));
}

TEST(ParseTest, NumberTextSurvivesReadAndWrite) {
  for (const char* text :
       {"1.50", "1e5", "1E+2", "-0", "-0.0", "0", "12345678901234567890123", "0.1",
        "-9223372036854775808", "18446744073709551616", "1e400", "-1e-400", "2.5E-3"}) {
    Value v = MustParse(text);
    ASSERT_TRUE(v.is_number()) << text;
    EXPECT_EQ(v.NumberText(), text);
    EXPECT_EQ(Write(v), text);
  }
  // Inside containers too, including a 400-digit integer.
  const std::string huge(400, '7');
  const std::string doc = "{\"a\":[1.50,-0,{\"b\":" + huge + "}],\"c\":1e-7}";
  EXPECT_EQ(Write(MustParse(doc)), doc);
}

TEST(ParseTest, ObjectsKeepMemberOrder) {
  Value v = MustParse(R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})");
  const auto& m = v.AsObject().members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].first, "z");
  EXPECT_EQ(m[1].first, "a");
  EXPECT_EQ(m[2].first, "m");
  EXPECT_EQ(m[2].second.AsObject().members()[0].first, "y");
}

TEST(ParseTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
  Value v = MustParse(R"({"a": 1, "b": 2, "a": 3})");
  EXPECT_EQ(Write(v), R"({"a":3,"b":2})");

  // A wide object takes the indexed path.
  std::string doc = "{";
  for (int i = 0; i < 40; ++i) doc += fmt::format("\"k{}\":{},", i, i);
  doc += "\"k3\":\"again\",\"k39\":\"last\",\"new\":true}";
  Value wide = MustParse(doc);
  const auto& m = wide.AsObject().members();
  ASSERT_EQ(m.size(), 41u);
  EXPECT_EQ(m[3].first, "k3");
  EXPECT_EQ(m[3].second, Value("again"));
  EXPECT_EQ(m[39].second, Value("last"));
  EXPECT_EQ(m[40].first, "new");
}

TEST(ParseTest, InvalidUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      {"\"\xE2\x82\"", fffd + fffd},
      {"\"\xC0\x80\"", fffd + fffd},
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"\"\\ud800\"", fffd},
      {"\"\\udc00x\"", fffd + "x"},
      {"\"\\ud800\\u0041\"", fffd + "A"},
      {"\"\\ud800\\ud800\\udc00\"", fffd + "\xF0\x90\x80\x80"},
      {"\"ok \xC3\xA9\"", "ok \xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MustParse(c.input), Value(c.want)) << c.input;
  }
  Value key = MustParse("{\"k\xFF\": 1}");
  EXPECT_EQ(key.AsObject().members()[0].first, "k" + fffd);
}

TEST(ParseTest, ByteOrderMarkIsSkipped) {
  EXPECT_EQ(MustParse("\xEF\xBB\xBF[1]"), Value::MakeArray({1}));
}

TEST(ParseTest, MalformedInputFailsWithPosition) {
  for (const char* bad :
       {"",       "   ",        "{",          "[1,]",    "[1 2]",     "{\"a\" 1}", "{\"a\":1,}",
        "tru",    "01",         "1.",         "-",       "1 2",       "nan",       "'a'",
        "\"open", "{\"a\":1}}", "[\"\x01\"]", "\"\\x\"", "\"\\u12\"", "\xFF",      "/* c */ 1"}) {
    auto v = Parse(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().kind(), ErrorKind::kParse) << bad;
    EXPECT_TRUE(v.error().message().starts_with("json: ")) << v.error().message();
    EXPECT_FALSE(IsValid(bad)) << bad;
  }
  // A NUL byte ends nothing: what follows it is still read.
  for (std::string bad :
       {std::string("1\0", 2), std::string("[1]\0]", 5), std::string("\"a\0\"", 4)}) {
    auto v = Parse(bad);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind(), ErrorKind::kParse);
    EXPECT_FALSE(Value::Raw(bad));
  }
  EXPECT_EQ(Parse(std::string("[1,\n 2\0", 8)).error().message(),
            "json: parse error at line 2, column 3: invalid NUL byte");
  auto v = Parse("{\n\"a\": tru}");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message().find("line 2"), std::string::npos) << v.error().message();
}

TEST(ParseTest, DepthLimit) {
  const size_t limit = kMaxDepth;
  auto nested = [](size_t depth, char open, char close) {
    std::string s(depth, open);
    if (open == '{') {
      s.clear();
      for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
      s += "1";
    }
    s += std::string(depth, close);
    return s;
  };
  Value deep = MustParse(nested(limit, '[', ']'));
  EXPECT_EQ(Write(deep), nested(limit, '[', ']'));
  EXPECT_EQ(MustParse(Write(deep)), deep);
  EXPECT_TRUE(Parse(nested(limit, '{', '}')));

  for (char open : {'[', '{'}) {
    auto v = Parse(nested(limit + 1, open, open == '[' ? ']' : '}'));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), "json: nesting deeper than 1000 levels");
  }
  // Far deeper input is refused without exhausting the stack.
  EXPECT_FALSE(Parse(std::string(1'000'000, '[')));
}

TEST(IsValidTest, MatchesParse) {
  EXPECT_TRUE(IsValid("{}"));
  EXPECT_TRUE(IsValid("\"\xFF\""));  // repaired, not refused
  EXPECT_FALSE(IsValid("{]"));
}

}  // namespace
}  // namespace base::json
