#include "base/json/scan.h"

#include "base/json/token_bytes.h"

namespace base::json {
namespace {

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && internal::IsJsonSpace(s[i])) ++i;
  return i;
}

// `i` is just past an opening quote; returns the index past the closing one.
size_t StringEnd(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (s[i] == '\\') {
      i += 2;
    } else if (s[i] == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return s.size();
}

size_t DigitsEnd(std::string_view s, size_t i) {
  while (i < s.size() && internal::IsJsonDigit(s[i])) ++i;
  return i;
}

// A number's sign, digits, fraction and exponent, each taken when it starts;
// a part left unfinished ("1." or "1e") stays in, so the reader refuses it.
size_t NumberEnd(std::string_view s, size_t i) {
  if (i < s.size() && s[i] == '-') ++i;
  i = DigitsEnd(s, i);
  if (i < s.size() && s[i] == '.') i = DigitsEnd(s, i + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    i = DigitsEnd(s, i);
  }
  return i;
}

size_t ContainerEnd(std::string_view s, size_t i) {
  size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      i = StringEnd(s, i + 1);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return s.size();
}

size_t ValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  const char c = s[i];
  if (c == '"') return StringEnd(s, i + 1);
  if (c == '{' || c == '[') return ContainerEnd(s, i);
  if (c == '-' || internal::IsJsonDigit(c)) return NumberEnd(s, i);
  for (std::string_view literal : {"true", "false", "null"}) {
    if (s.substr(i).starts_with(literal)) return i + literal.size();
  }
  // Not a JSON token: the whole word, which the reader then refuses.
  size_t j = i + 1;
  while (j < s.size() && !internal::IsJsonSpace(s[j]) && s[j] != ',' && s[j] != ']' && s[j] != '}')
    ++j;
  return j;
}

}  // namespace

size_t FirstValueEnd(std::string_view text) { return ValueEnd(text, SkipSpace(text, 0)); }

std::vector<MemberSpan> ObjectMembers(std::string_view s) {
  std::vector<MemberSpan> members;
  size_t i = SkipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return members;
  ++i;
  while (true) {
    i = SkipSpace(s, i);
    if (i >= s.size() || s[i] != '"') break;  // "}" or, in text never checked, garbage
    const size_t key_end = StringEnd(s, i + 1);
    std::string_view key = s.substr(i, key_end - i);
    i = SkipSpace(s, key_end);
    if (i >= s.size() || s[i] != ':') break;
    i = SkipSpace(s, i + 1);
    const size_t value_end = ValueEnd(s, i);
    members.push_back({key, s.substr(i, value_end - i)});
    i = SkipSpace(s, value_end);
    if (i >= s.size() || s[i] != ',') break;
    ++i;
  }
  return members;
}

}  // namespace base::json
