#include "base/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/json/reader.h"

namespace base::json {
namespace {

TEST(ObjectTest, SetReplacesInPlaceAndAppendsNewKeys) {
  Object o{{"a", 1}, {"b", 2}};
  o.Set("a", "one");
  o.Set("c", 3);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.members()[0].first, "a");
  EXPECT_EQ(o.members()[0].second, Value("one"));
  EXPECT_EQ(o.members()[2].first, "c");
}

TEST(ObjectTest, InitializerListKeepsKeysUnique) {
  Object o{{"a", 1}, {"a", 2}};
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(*o.Find("a"), Value(2));
}

TEST(ObjectTest, FindAndErase) {
  Object o{{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_EQ(o.Find("x"), nullptr);
  ASSERT_NE(o.Find("b"), nullptr);
  EXPECT_TRUE(o.Contains("c"));
  EXPECT_TRUE(o.Erase("b"));
  EXPECT_FALSE(o.Erase("b"));
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.members()[1].first, "c");
  *o.Find("a") = Value("changed");
  EXPECT_EQ(*o.Find("a"), Value("changed"));
}

TEST(ObjectTest, FindFoldPrefersExactMatch) {
  Object o{{"Name", 1}, {"name", 2}, {"Other", 3}};
  EXPECT_EQ(*o.FindFold("name"), Value(2));
  EXPECT_EQ(*o.FindFold("NAME"), Value(1));
  EXPECT_EQ(*o.FindFold("oTHER"), Value(3));
  EXPECT_EQ(o.FindFold("nam"), nullptr);
  // Folding is ASCII only: a non-ASCII letter must match exactly.
  Object u{{"\xC3\x89t\xC3\xA9", 1}};
  EXPECT_EQ(u.FindFold("\xC3\xA9t\xC3\xA9"), nullptr);
  EXPECT_NE(u.FindFold("\xC3\x89T\xC3\xA9"), nullptr);
}

TEST(ObjectTest, EqualityIgnoresMemberOrder) {
  Object a{{"x", 1}, {"y", Value::MakeArray({1, 2})}};
  Object b{{"y", Value::MakeArray({1, 2})}, {"x", 1}};
  EXPECT_EQ(a, b);
  b.Set("x", 2);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (Object{{"x", 1}}));
  EXPECT_NE((Object{{"x", 1}, {"y", 2}}), (Object{{"x", 1}, {"z", 2}}));
}

TEST(ValueTest, TypesOfConstructedValues) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
  EXPECT_TRUE(Value(true).is_bool());
  EXPECT_TRUE(Value(1).is_number());
  EXPECT_TRUE(Value(int64_t{1}).is_number());
  EXPECT_TRUE(Value(uint64_t{1}).is_number());
  EXPECT_TRUE(Value(size_t{1}).is_number());
  EXPECT_TRUE(Value(1.5).is_number());
  EXPECT_TRUE(Value("s").is_string());
  EXPECT_TRUE(Value(std::string("s")).is_string());
  EXPECT_TRUE(Value(std::string_view("s")).is_string());
  EXPECT_TRUE(Value::MakeArray().is_array());
  EXPECT_TRUE(Value::MakeObject().is_object());
  EXPECT_TRUE(Value::Raw("[1]")->is_raw());
}

TEST(ValueTest, IntegerText) {
  EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).NumberText(), "-9223372036854775808");
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).NumberText(), "18446744073709551615");
  EXPECT_EQ(Value(-7).NumberText(), "-7");
  EXPECT_EQ(Value(0u).NumberText(), "0");
}

TEST(ValueTest, DoubleTextIsShortestWithExponentOutsideRange) {
  struct Case {
    double d;
    const char* want;
  };
  const std::vector<Case> cases = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {100.0, "100"},
      {123456789.0, "123456789"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1152921504606846976.0, "1152921504606847000"},  // 2^60: shortest digits, zero-padded
      {1.2345678901234568e20, "123456789012345680000"},
      {9007199254740993.0, "9007199254740992"},
      {123.456, "123.456"},
      {-0.000123, "-0.000123"},
      {5e-5, "0.00005"},
      {1234.5e-3, "1.2345"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {1e-6, "0.000001"},
      {1.234e-6, "0.000001234"},
      {1e-7, "1e-7"},
      {2.5e-8, "2.5e-8"},
      {1.23e-10, "1.23e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {static_cast<double>(3.0f), "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value(c.d).NumberText(), c.want) << c.want;
  }
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Value(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(ValueTest, DoubleTextReadsBackExactly) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    if (i % 2 == 1) d = static_cast<double>(static_cast<int64_t>(bits) >> (bits % 64));  // integers
    if (!std::isfinite(d)) continue;
    const Value v(d);
    ASSERT_TRUE(Value::Number(v.NumberText())) << v.NumberText();
    ASSERT_EQ(v.GetDouble(), d) << v.NumberText();
  }
}

TEST(ValueTest, NumberFromTextAcceptsOnlyJsonNumbers) {
  for (const char* ok :
       {"0", "-0", "1.50", "1e5", "1E+2", "-0.0e-0", "12345678901234567890123", "1e400"}) {
    auto v = Value::Number(ok);
    ASSERT_TRUE(v) << ok;
    EXPECT_EQ(v->NumberText(), ok);
  }
  for (const char* bad : {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "0x10", "NaN", " 1", "1 ",
                          "Infinity", "1.5.2", "--1"}) {
    auto v = Value::Number(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().kind(), ErrorKind::kParse) << bad;
  }
}

TEST(ValueTest, GetInt64RefusesFractionsExponentsAndOverflow) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {"-0", 0},
      {"-17", -17},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"1E2", std::nullopt},
      {"12345678901234567890123", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value::Number(c.text)->GetInt64(), c.want) << c.text;
  }
  EXPECT_EQ(Value("42").GetInt64(), std::nullopt);
  EXPECT_EQ(Value().GetInt64(), std::nullopt);
}

TEST(ValueTest, GetUint64) {
  EXPECT_EQ(Value::Number("18446744073709551615")->GetUint64(),
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(Value::Number("18446744073709551616")->GetUint64(), std::nullopt);
  EXPECT_EQ(Value::Number("-1")->GetUint64(), std::nullopt);
  EXPECT_EQ(Value::Number("-0")->GetUint64(), 0u);
  EXPECT_EQ(Value::Number("2.5")->GetUint64(), std::nullopt);
}

TEST(ValueTest, GetFloatRoundsAndRefusesWhatAFloatCannotHold) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  const float max = std::numeric_limits<float>::max();
  for (const Case& c : std::initializer_list<Case>{
           {"0.1", 0.1f},
           {"-2.5", -2.5f},
           {"1e-50", 0.0f},
           {"3.4028235e38", max},  // how the largest float is written
           {"-3.40282356e38", -max},
           {"3.4028236e38", std::nullopt},  // rounds to infinity
           {"1e39", std::nullopt},
           {"-1e300", std::nullopt},
           {"1e400", std::nullopt},
       }) {
    EXPECT_EQ(Value::Number(c.text)->GetFloat(), c.want) << c.text;
  }
  EXPECT_EQ(Value("1").GetFloat(), std::nullopt);
}

TEST(ValueTest, GetDouble) {
  EXPECT_EQ(Value::Number("0.1")->GetDouble(), 0.1);
  EXPECT_EQ(Value::Number("1.50")->GetDouble(), 1.5);
  EXPECT_EQ(Value::Number("12345678901234567890123")->GetDouble(), 1.2345678901234568e22);
  EXPECT_EQ(Value::Number("1e400")->GetDouble(), std::nullopt);
  EXPECT_EQ(Value::Number("-1e400")->GetDouble(), std::nullopt);
  auto tiny = Value::Number("-1e-400")->GetDouble();
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, 0.0);
  EXPECT_TRUE(std::signbit(*tiny));
  auto tiny_fixed = Value::Number("0." + std::string(400, '0') + "1")->GetDouble();
  ASSERT_TRUE(tiny_fixed);
  EXPECT_EQ(*tiny_fixed, 0.0);
  auto negative_zero = Value::Number("-0")->GetDouble();
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(std::signbit(*negative_zero));
  EXPECT_EQ(Value(true).GetDouble(), std::nullopt);
}

TEST(ValueTest, OptionalAccessors) {
  EXPECT_EQ(Value("s").GetString(), "s");
  EXPECT_EQ(Value(1).GetString(), std::nullopt);
  EXPECT_EQ(Value(false).GetBool(), false);
  EXPECT_EQ(Value("true").GetBool(), std::nullopt);
}

TEST(ValueTest, SubscriptAndPushBackGrowNullValues) {
  Value v;
  v["a"] = 1;
  v["b"]["c"] = "x";
  v["a"] = 2;  // existing key: replaced in place
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.AsObject().size(), 2u);
  EXPECT_EQ(v.AsObject().members()[0].first, "a");
  EXPECT_EQ(*v.Find("a"), Value(2));
  EXPECT_EQ(*v.Find("b")->Find("c"), Value("x"));
  EXPECT_EQ(Value(1).Find("a"), nullptr);

  Value list;
  list.PushBack(1);
  list.PushBack("two");
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list, Value::MakeArray({1, "two"}));
}

TEST(ValueTest, EqualityComparesNumberText) {
  EXPECT_EQ(Value(1), *Value::Number("1"));
  EXPECT_NE(*Value::Number("1.0"), *Value::Number("1"));
  EXPECT_NE(Value(1), Value("1"));
  EXPECT_NE(Value(), Value(false));
  EXPECT_EQ(*Value::Raw("[1, 2]"), *Value::Raw("[1, 2]"));
}

TEST(ValueTest, RawAcceptsOneJsonValueOnly) {
  EXPECT_TRUE(Value::Raw(" {\"a\": [1, 2.50]} "));
  EXPECT_TRUE(Value::Raw("\"text\""));
  for (const char* bad : {"", "{", "[1,]", "1 2", "{\"a\":1}x", "undefined"}) {
    auto v = Value::Raw(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().kind(), ErrorKind::kParse) << bad;
    EXPECT_TRUE(v.error().message().starts_with("json: raw value: json: ")) << v.error().message();
  }
  // A byte order mark is dropped; the rest is kept as written.
  EXPECT_EQ(Value::Raw("\xEF\xBB\xBF[1 ]")->RawText(), "[1 ]");
}

TEST(ValueDeathTest, AccessorOfAnotherTypeAborts) {
  EXPECT_DEATH(Value(1).AsString(), "string accessor called on a number value");
}

}  // namespace
}  // namespace base::json

namespace base::json {
namespace {

// Built by hand far deeper than Parse allows: copying, comparing and
// destroying must not recurse once per level.
TEST(ValueTest, DeepValuesDoNotExhaustTheStack) {
  constexpr int kDepth = 5000;
  Value root;
  Value* at = &root;
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2 == 0) {
      at->PushBack(Value());
      at = &at->AsArray().back();
    } else {
      at = &(*at)["k"];
    }
  }
  *at = "leaf";
  Value copy = root;
  EXPECT_EQ(copy, root);
  *at = "changed";
  EXPECT_NE(copy, root);
  Value assigned;
  assigned = copy;
  EXPECT_EQ(assigned, copy);
}

}  // namespace
}  // namespace base::json
