#include "base/json/cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/reader.h"

namespace base::json {
namespace {

// The value read through the cursor alone; nothing when it failed.
std::optional<Value> Walk(Cursor& c) {
  switch (c.Peek()) {
    case Cursor::Kind::kNull:
      if (c.SkipNull()) return Value();
      return std::nullopt;
    case Cursor::Kind::kBool: {
      bool b = false;
      if (c.ReadBool(&b)) return Value(b);
      return std::nullopt;
    }
    case Cursor::Kind::kNumber: {
      std::string_view text;
      if (!c.ReadNumberText(&text)) return std::nullopt;
      auto number = Value::Number(text);
      if (!number) return std::nullopt;
      return *number;
    }
    case Cursor::Kind::kString: {
      std::string s;
      if (c.ReadString(&s)) return Value(std::move(s));
      return std::nullopt;
    }
    case Cursor::Kind::kArray: {
      if (!c.BeginArray()) return std::nullopt;
      Array items;
      while (c.NextElement()) {
        auto item = Walk(c);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      if (!c.ok()) return std::nullopt;
      return Value(std::move(items));
    }
    case Cursor::Kind::kObject: {
      if (!c.BeginObject()) return std::nullopt;
      Object members;
      std::string_view key;
      while (c.NextMember(&key)) {
        std::string name(key);
        auto member = Walk(c);
        if (!member) return std::nullopt;
        members.Set(std::move(name), std::move(*member));
      }
      if (!c.ok()) return std::nullopt;
      return Value(std::move(members));
    }
    case Cursor::Kind::kInvalid:
      break;
  }
  return std::nullopt;
}

std::optional<Value> ReadWhole(std::string_view text) {
  Cursor c(text);
  auto value = Walk(c);
  if (!value || !c.Finish()) return std::nullopt;
  return value;
}

TEST(CursorTest, ReadsWhatParseReadsOrLeavesItToParse) {
  struct Case {
    std::string text;
    bool cursor_reads;  // false: the cursor fails, Parse decides
  };
  const Case cases[] = {
      {R"( {"a": [1, -0, 2.5e-3, true, false, null], "b": {"c": "d"}} )", true},
      {R"({"esc": "q\" b\\ s\/ \b\f\n\r\t", "u": "\u00e9\u4f60\ud83d\ude00\u0000"})", true},
      {"{\"raw\": \"\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80\"}", true},
      {R"({"\u0061": 1, "a": 2})", true},
      {R"({"big": 123456789012345678901234567890, "tiny": 1e-999})", true},
      {"[]", true},
      {"{}", true},
      {R"("just a string")", true},
      {std::string(kMaxCursorDepth - 1, '[') + std::string(kMaxCursorDepth - 1, ']'), true},
      // Repaired by Parse, not read by the cursor.
      {R"({"lone": "\ud800"})", false},
      {R"({"lone": "\udc00x"})", false},
      {"{\"bad\": \"\xff\"}", false},
      {"{\"overlong\": \"\xc0\xaf\"}", false},
      {std::string(kMaxCursorDepth + 1, '[') + std::string(kMaxCursorDepth + 1, ']'), false},
      // Not JSON at all.
      {R"({"a": 1,})", false},
      {R"([1,])", false},
      {R"({"a" 1})", false},
      {R"({a: 1})", false},
      {R"([01])", false},
      {R"([1.])", false},
      {R"([-])", false},
      {R"(["\x"])", false},
      {"[\"tab\there\"]", false},
      {R"([1 2])", false},
      {R"({"a": 1} x)", false},
      {R"([nul])", false},
      {R"("open)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Value> read = ReadWhole(c.text);
    EXPECT_EQ(read.has_value(), c.cursor_reads);
    if (!read) continue;
    auto parsed = Parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*read, *parsed);
  }
}

TEST(CursorTest, TypedReadsFailOnOtherKinds) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case ints[] = {{"42", true},
                       {"-7", true},
                       {"9223372036854775807", true},
                       {"9223372036854775808", false},
                       {"1.0", false},
                       {"1e2", false},
                       {"\"1\"", false},
                       {"null", false}};
  for (const Case& c : ints) {
    SCOPED_TRACE(c.text);
    Cursor cursor(c.text);
    int64_t n = 0;
    EXPECT_EQ(cursor.ReadInt64(&n) && cursor.Finish(), c.reads);
  }
  Cursor cursor(R"({"a": 1})");
  std::string s;
  ASSERT_TRUE(cursor.BeginObject());
  std::string_view key;
  ASSERT_TRUE(cursor.NextMember(&key));
  EXPECT_EQ(key, "a");
  EXPECT_FALSE(cursor.ReadString(&s));
  EXPECT_FALSE(cursor.ok());
  // A failed cursor stays failed.
  EXPECT_FALSE(cursor.Skip());
  EXPECT_FALSE(cursor.Finish());
}

// A float read from the text is the one Parse's value gives, and a number no
// float holds is refused by both.
TEST(CursorTest, ReadFloatAgreesWithTheValue) {
  for (const std::string text : {"0.03125", "-1", "1e-50", "0.1", "3.4028235e38", "3.4028236e38",
                                 "-3.5e38", "1e400", "\"1\"", "null"}) {
    SCOPED_TRACE(text);
    Cursor cursor(text);
    float read = 0;
    const bool ok = cursor.ReadFloat(&read) && cursor.Finish();
    Result<Value> parsed = Parse(text);
    const std::optional<float> want = parsed ? parsed->GetFloat() : std::nullopt;
    ASSERT_EQ(ok, want.has_value());
    if (ok) EXPECT_EQ(read, *want);
  }
}

TEST(CursorTest, ReadMembersLeavesRepeatedOrRecasedNamesToParse) {
  struct Case {
    std::string text;
    bool reads;
    int64_t a = 0;  // what was read, when it was
    std::string b;
  };
  const Case cases[] = {
      {R"({"a": 1, "b": "x", "other": [1, {"a": 2}]})", true, 1, "x"},
      {R"({"b": null, "a": 3})", true, 3, ""},
      {R"({})", true},
      {R"({"a": 1, "a": 2})", false},
      {R"({"A": 1})", false},
      {R"({"B": "x", "b": "y"})", false},
      {R"({"a": "1"})", false},
      {R"({"a": 1, "b": "x"} )", true, 1, "x"},
      {R"([{"a": 1}])", false},
  };
  constexpr std::string_view kNames[] = {"a", "b"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor cursor(c.text);
    int64_t a = 0;
    std::string b;
    const bool read = cursor.ReadMembers(kNames, [&](size_t i) {
      return i == 0 ? cursor.ReadInt64(&a) : cursor.ReadString(&b);
    }) && cursor.Finish();
    EXPECT_EQ(read, c.reads);
    if (!read) continue;
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

}  // namespace
}  // namespace base::json
