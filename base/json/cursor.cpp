#include "base/json/cursor.h"

#include <charconv>

#include "base/json/number_text.h"
#include "base/json/token_bytes.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

namespace base::json {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number token at the start of `text` by the JSON grammar: its length,
// 0 when there is none. `integer` tells whether it has neither fraction nor
// exponent.
size_t NumberLength(std::string_view text, bool* integer) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !internal::IsJsonDigit(text[i])) return 0;
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && internal::IsJsonDigit(text[i])) ++i;
  }
  *integer = true;
  if (i < n && text[i] == '.') {
    *integer = false;
    ++i;
    if (i >= n || !internal::IsJsonDigit(text[i])) return 0;
    while (i < n && internal::IsJsonDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    *integer = false;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !internal::IsJsonDigit(text[i])) return 0;
    while (i < n && internal::IsJsonDigit(text[i])) ++i;
  }
  return i;
}

}  // namespace

void Cursor::SkipSpace() {
  while (pos_ < text_.size() && internal::IsJsonSpace(text_[pos_])) ++pos_;
}

bool Cursor::Expect(char c) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return Fail();
  ++pos_;
  return true;
}

bool Cursor::ReadLiteral(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return Fail();
  pos_ += word.size();
  return true;
}

Cursor::Kind Cursor::Peek() {
  if (!ok_) return Kind::kInvalid;
  SkipSpace();
  if (pos_ >= text_.size()) return Kind::kInvalid;
  switch (text_[pos_]) {
    case 'n':
      return Kind::kNull;
    case 't':
    case 'f':
      return Kind::kBool;
    case '"':
      return Kind::kString;
    case '[':
      return Kind::kArray;
    case '{':
      return Kind::kObject;
    default:
      return text_[pos_] == '-' || internal::IsJsonDigit(text_[pos_]) ? Kind::kNumber
                                                                      : Kind::kInvalid;
  }
}

bool Cursor::SkipNull() {
  if (Peek() != Kind::kNull) return false;
  return ReadLiteral("null");
}

bool Cursor::BeginObject() {
  if (!ok_ || depth_ >= kMaxCursorDepth || !Expect('{')) return Fail();
  started_ &= ~(uint64_t{1} << depth_);
  ++depth_;
  return true;
}

bool Cursor::NextMember(std::string_view* key) {
  if (!ok_ || depth_ == 0) return Fail();
  SkipSpace();
  const uint64_t bit = uint64_t{1} << (depth_ - 1);
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if ((started_ & bit) != 0 && !Expect(',')) return false;
  started_ |= bit;
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Fail();
  // A key without escapes or wide characters is handed out in place.
  size_t end = pos_ + 1;
  while (end < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[end]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++end;
  }
  if (end < text_.size() && text_[end] == '"') {
    *key = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
  } else {
    key_.clear();
    if (!DecodeString(&key_)) return false;
    *key = key_;
  }
  return Expect(':');
}

bool Cursor::BeginArray() {
  if (!ok_ || depth_ >= kMaxCursorDepth || !Expect('[')) return Fail();
  started_ &= ~(uint64_t{1} << depth_);
  ++depth_;
  return true;
}

bool Cursor::NextElement() {
  if (!ok_ || depth_ == 0) return Fail();
  SkipSpace();
  const uint64_t bit = uint64_t{1} << (depth_ - 1);
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if ((started_ & bit) != 0 && !Expect(',')) return false;
  started_ |= bit;
  return true;
}

bool Cursor::DecodeString(std::string* out) {
  if (!Expect('"')) return false;
  const size_t n = text_.size();
  while (pos_ < n) {
    // A run of plain ASCII bytes, copied at once.
    size_t end = pos_;
    while (end < n) {
      const auto c = static_cast<unsigned char>(text_[end]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++end;
    }
    if (out != nullptr) out->append(text_.data() + pos_, end - pos_);
    pos_ = end;
    if (pos_ >= n) break;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return Fail();
    if (c >= 0x80) {
      // Parse would replace an invalid byte; that is left to it.
      const text::DecodedRune rune = text::DecodeRune(text_.substr(pos_));
      if (rune.rune == text::kRuneError && rune.size == 1) return Fail();
      if (out != nullptr) out->append(text_.data() + pos_, rune.size);
      pos_ += rune.size;
      continue;
    }
    // An escape.
    if (pos_ + 1 >= n) return Fail();
    const char e = text_[pos_ + 1];
    pos_ += 2;
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return Fail();
    }
    if (e != 'u') {
      if (out != nullptr) out->push_back(plain);
      continue;
    }
    auto unit_at = [&](size_t at) -> int {
      if (at + 4 > n) return -1;
      int unit = 0;
      for (size_t k = at; k < at + 4; ++k) {
        const int h = HexValue(text_[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
      }
      return unit;
    };
    const int unit = unit_at(pos_);
    if (unit < 0) return Fail();
    pos_ += 4;
    char32_t rune = static_cast<char32_t>(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail();  // a lone low surrogate
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (pos_ + 2 > n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return Fail();
      const int low = unit_at(pos_ + 2);
      if (low < 0xDC00 || low > 0xDFFF) return Fail();
      pos_ += 6;
      rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
    }
    if (out != nullptr) text::AppendRune(*out, rune);
  }
  return Fail();
}

bool Cursor::ReadString(std::string* out) {
  if (!ok_) return false;
  out->clear();
  return DecodeString(out);
}

bool Cursor::ReadNumberText(std::string_view* out) {
  if (Peek() != Kind::kNumber) return Fail();
  bool integer = false;
  const size_t length = NumberLength(text_.substr(pos_), &integer);
  if (length == 0) return Fail();
  *out = text_.substr(pos_, length);
  pos_ += length;
  return true;
}

bool Cursor::ReadInt64(int64_t* out) {
  if (Peek() != Kind::kNumber) return Fail();
  bool integer = false;
  const size_t length = NumberLength(text_.substr(pos_), &integer);
  if (length == 0 || !integer) return Fail();
  int64_t value = 0;
  const char* first = text_.data() + pos_;
  const auto [end, ec] = std::from_chars(first, first + length, value);
  if (ec != std::errc() || end != first + length) return Fail();
  *out = value;
  pos_ += length;
  return true;
}

bool Cursor::ReadFloat(float* out) {
  const size_t start = pos_;
  std::string_view text;
  if (!ReadNumberText(&text)) return false;
  if (!internal::NumberToFloat(text, out)) {
    pos_ = start;
    return Fail();
  }
  return true;
}

bool Cursor::ReadBool(bool* out) {
  const Kind kind = Peek();
  if (kind != Kind::kBool) return Fail();
  *out = text_[pos_] == 't';
  return ReadLiteral(*out ? "true" : "false");
}

bool Cursor::SkipValue(size_t depth) {
  switch (Peek()) {
    case Kind::kNull:
      return ReadLiteral("null");
    case Kind::kBool: {
      bool ignored = false;
      return ReadBool(&ignored);
    }
    case Kind::kNumber: {
      std::string_view ignored;
      return ReadNumberText(&ignored);
    }
    case Kind::kString:
      return DecodeString(nullptr);
    case Kind::kArray:
    case Kind::kObject:
      break;
    case Kind::kInvalid:
      return Fail();
  }
  if (depth_ + depth >= kMaxCursorDepth) return Fail();
  const bool object = text_[pos_] == '{';
  const char close = object ? '}' : ']';
  ++pos_;
  SkipSpace();
  if (pos_ < text_.size() && text_[pos_] == close) {
    ++pos_;
    return true;
  }
  for (;;) {
    if (object && (!DecodeString(nullptr) || !Expect(':'))) return false;
    if (!SkipValue(depth + 1)) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return Fail();
    const char c = text_[pos_++];
    if (c == close) return true;
    if (c != ',') return Fail();
  }
}

int Cursor::NameIndex(std::string_view key, std::span<const std::string_view> names,
                      uint32_t* seen) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (key != names[i]) continue;
    const uint32_t bit = uint32_t{1} << i;
    if ((*seen & bit) != 0) return kUndecided;
    *seen |= bit;
    return static_cast<int>(i);
  }
  for (std::string_view name : names) {
    if (text::EqualFoldAscii(key, name)) return kUndecided;
  }
  return kOtherMember;
}

bool Cursor::Skip() { return ok_ && SkipValue(0); }

bool Cursor::Finish() {
  if (!ok_) return false;
  SkipSpace();
  return depth_ == 0 && pos_ == text_.size();
}

}  // namespace base::json
