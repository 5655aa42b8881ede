#include "base/json/reader.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/number_text.h"
#include "base/text/utf8.h"

namespace base::json {
namespace internal {

// Finds the text of every number token (nlohmann reports integers by value,
// which loses "-0", and very large numbers as an overflow) and repairs what
// the parser would refuse but we accept: each invalid UTF-8 byte inside a
// string becomes U+FFFD, an escaped lone surrogate becomes \ufffd, and a
// number out of double range is handed to the parser as "0".
//
// For well-formed input the tokens found here are exactly the number tokens
// the parser reports, in the same order; for malformed input the parser fails
// and the list does not matter.
class Prescan {
 public:
  explicit Prescan(std::string_view text) : text_(text) { Run(); }

  std::string_view parse_text() const { return rewritten_ ? std::string_view(fixed_) : text_; }
  const std::vector<std::string_view>& numbers() const { return numbers_; }

 private:
  void Replace(size_t pos, size_t len, std::string_view with) {
    if (!rewritten_) {
      fixed_.reserve(text_.size() + 16);
      rewritten_ = true;
    }
    fixed_.append(text_.substr(copied_, pos - copied_));
    fixed_.append(with);
    copied_ = pos + len;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The code unit of a "\uXXXX" escape at `pos`, or -1.
  int EscapedUnit(size_t pos) const {
    if (pos + 6 > text_.size() || text_[pos] != '\\' || text_[pos + 1] != 'u') return -1;
    int unit = 0;
    for (size_t k = 2; k < 6; ++k) {
      const int h = Hex(text_[pos + k]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  static bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  void Run() {
    const size_t n = text_.size();
    size_t i = 0;
    while (i < n) {
      const char c = text_[i];
      if (c == '"') {
        i = String(i + 1);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        size_t j = i + 1;
        while (j < n && IsNumberChar(text_[j])) ++j;
        std::string_view token = text_.substr(i, j - i);
        numbers_.push_back(token);
        double unused;
        if (IsNumberText(token) && !NumberToDouble(token, &unused)) Replace(i, j - i, "0");
        i = j;
      } else {
        ++i;
      }
    }
    if (rewritten_) fixed_.append(text_.substr(copied_));
  }

  // Scans a string body starting after its opening quote; returns the index
  // after the closing quote (or the end of the text).
  size_t String(size_t i) {
    const size_t n = text_.size();
    while (i < n) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') return i + 1;
      if (c == '\\') {
        if (i + 1 < n && text_[i + 1] == 'u') {
          const int unit = EscapedUnit(i);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = EscapedUnit(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              i += 12;
              continue;
            }
            Replace(i, 6, "\\ufffd");
            i += 6;
            continue;
          }
          if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Replace(i, 6, "\\ufffd");
            i += 6;
            continue;
          }
        }
        i += 2;
        continue;
      }
      if (c < 0x80) {
        ++i;
        continue;
      }
      text::DecodedRune d = text::DecodeRune(text_.substr(i));
      if (d.rune == text::kRuneError && d.size == 1) Replace(i, 1, "\xEF\xBF\xBD");
      i += d.size;
    }
    return n;
  }

  std::string_view text_;
  std::vector<std::string_view> numbers_;
  std::string fixed_;
  size_t copied_ = 0;
  bool rewritten_ = false;
};

// Builds a Value from nlohmann's SAX events.
class ObjectBuilder {
 public:
  using json = nlohmann::json;

  explicit ObjectBuilder(const std::vector<std::string_view>& numbers) : numbers_(numbers) {}

  bool null() { return Add(Value()); }
  bool boolean(bool b) { return Add(Value(b)); }
  bool number_integer(json::number_integer_t) { return AddNumber(); }
  bool number_unsigned(json::number_unsigned_t) { return AddNumber(); }
  bool number_float(json::number_float_t, const json::string_t&) { return AddNumber(); }
  bool string(json::string_t& s) { return Add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return Refuse("json: binary values are not JSON"); }

  bool start_object(size_t) {
    if (stack_.size() >= kMaxDepth) return TooDeep();
    stack_.emplace_back();
    stack_.back().value = Value(Object());
    return true;
  }
  bool key(json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t) {
    if (stack_.size() >= kMaxDepth) return TooDeep();
    stack_.emplace_back();
    stack_.back().value = Value(Array());
    return true;
  }
  bool end_array() { return Close(); }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
      if (size_t close = what.find("] "); close != std::string_view::npos)
        what.remove_prefix(close + 2);
    }
    return Refuse("json: " + std::string(what));
  }

  Result<Value> Take() {
    if (error_) return Fail(std::move(*error_));
    return std::move(root_);
  }
  void SetError(std::string message) { Refuse(std::move(message)); }

 private:
  struct Frame {
    Value value;
    std::string key;
    // Key positions, built once an object grows past a few members, so
    // parsing a wide object stays linear.
    std::unordered_map<std::string, size_t> index;
  };
  static constexpr size_t kIndexFrom = 16;

  bool Refuse(std::string message) {
    if (!error_) error_ = Error(std::move(message), ErrorKind::kParse);
    return false;
  }
  bool TooDeep() { return Refuse(fmt::format("json: nesting deeper than {} levels", kMaxDepth)); }

  bool AddNumber() {
    if (next_number_ >= numbers_.size()) return Refuse("json: number text out of step");
    auto v = Value::Number(numbers_[next_number_++]);
    if (!v) return Refuse(v.error().message());
    return Add(std::move(*v));
  }

  bool Close() {
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    return Add(std::move(done));
  }

  bool Add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.AsArray().push_back(std::move(v));
      return true;
    }
    // A repeated key keeps its first position and takes the last value.
    std::vector<Object::Member>& members = top.value.AsObject().members_;
    if (members.size() < kIndexFrom) {
      for (Object::Member& m : members) {
        if (m.first == top.key) {
          m.second = std::move(v);
          return true;
        }
      }
    } else {
      if (top.index.empty()) {
        for (size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
      }
      auto [it, inserted] = top.index.emplace(top.key, members.size());
      if (!inserted) {
        members[it->second].second = std::move(v);
        return true;
      }
    }
    members.emplace_back(std::move(top.key), std::move(v));
    return true;
  }

  const std::vector<std::string_view>& numbers_;
  size_t next_number_ = 0;
  std::vector<Frame> stack_;
  Value root_;
  std::optional<Error> error_;
};

}  // namespace internal
}  // namespace base::json

namespace base::json {

Result<Value> Parse(std::string_view text) {
  // The parser takes a NUL byte for the end of the input, which would let
  // anything after it pass unread; no NUL byte is valid JSON text.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const size_t line = std::count(before.begin(), before.end(), '\n') + 1;
    const size_t line_start = before.rfind('\n');
    const size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
    return Fail(
        fmt::format("json: parse error at line {}, column {}: invalid NUL byte", line, column),
        ErrorKind::kParse);
  }
  try {
    internal::Prescan scan(text);
    internal::ObjectBuilder builder(scan.numbers());
    std::string_view input = scan.parse_text();
    const bool ok = nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &builder);
    if (!ok) builder.SetError("json: invalid input");
    return builder.Take();
  } catch (const std::bad_alloc&) {
    return Fail("json: out of memory", ErrorKind::kTooLarge);
  } catch (const std::exception& e) {
    return Fail(fmt::format("json: {}", e.what()), ErrorKind::kParse);
  }
}

bool IsValid(std::string_view text) { return Parse(text).has_value(); }

}  // namespace base::json
