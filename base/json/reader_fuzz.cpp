// Parses arbitrary bytes; whatever parses must write as valid UTF-8 under
// every profile and read back as an equal value, also when embedded raw.
// Whatever the cursor reads whole, Parse reads as the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/cursor.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/utf8.h"

namespace {

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// The value read through the cursor alone; nothing when it failed.
std::optional<base::json::Value> Walk(base::json::Cursor& c) {
  using base::json::Cursor;
  using base::json::Value;
  switch (c.Peek()) {
    case Cursor::Kind::kNull:
      return c.SkipNull() ? std::optional<Value>(Value()) : std::nullopt;
    case Cursor::Kind::kBool: {
      bool b = false;
      return c.ReadBool(&b) ? std::optional<Value>(Value(b)) : std::nullopt;
    }
    case Cursor::Kind::kNumber: {
      std::string_view text;
      if (!c.ReadNumberText(&text)) return std::nullopt;
      auto number = Value::Number(text);
      return number ? std::optional<Value>(*number) : std::nullopt;
    }
    case Cursor::Kind::kString: {
      std::string s;
      return c.ReadString(&s) ? std::optional<Value>(Value(std::move(s))) : std::nullopt;
    }
    case Cursor::Kind::kArray: {
      if (!c.BeginArray()) return std::nullopt;
      base::json::Array items;
      while (c.NextElement()) {
        auto item = Walk(c);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return c.ok() ? std::optional<Value>(Value(std::move(items))) : std::nullopt;
    }
    case Cursor::Kind::kObject: {
      if (!c.BeginObject()) return std::nullopt;
      base::json::Object members;
      std::string_view key;
      while (c.NextMember(&key)) {
        std::string name(key);
        auto member = Walk(c);
        if (!member) return std::nullopt;
        members.Set(std::move(name), std::move(*member));
      }
      return c.ok() ? std::optional<Value>(Value(std::move(members))) : std::nullopt;
    }
    case Cursor::Kind::kInvalid:
      break;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace base::json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = Parse(input);
  Cursor cursor(input);
  const std::optional<Value> walked = Walk(cursor);
  if (walked && cursor.Finish()) {
    Check(value.has_value(), "the cursor read what Parse refuses", input);
    Check(*walked == *value, "the cursor read another value than Parse", input);
  }
  if (!value) return 0;
  for (const WriteOptions& options : {kCompact, kCompactUnescaped, kIndented, kToolResult}) {
    const std::string out = Write(*value, options);
    Check(base::text::IsValidUtf8(out), "output is not valid UTF-8", out);
    auto again = Parse(out);
    Check(again.has_value(), "output does not parse", out);
    Check(*again == *value, "output parses to a different value", out);
  }
  auto raw = Value::Raw(input);
  Check(raw.has_value(), "parsed text refused as raw", input);
  const std::string raw_out = Write(*raw, kIndented);
  auto from_raw = Parse(raw_out);
  Check(from_raw.has_value(), "raw output does not parse", raw_out);
  Check(*from_raw == *value, "raw output parses to a different value", raw_out);
  return 0;
}
