#include "base/json/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/json/token_bytes.h"

namespace base::json::internal {

bool IsNumberText(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && IsJsonDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !IsJsonDigit(t[i])) return false;
    while (i < n && IsJsonDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !IsJsonDigit(t[i])) return false;
    while (i < n && IsJsonDigit(t[i])) ++i;
  }
  return i == n;
}

std::string FormatDouble(double d) {
  // Shortest round-trip digits come from the scientific form. Plain notation
  // is laid out from those digits (zero-padded), not from to_chars' fixed
  // form, which prints every exact digit of a large integer value
  // (2^60 -> "1152921504606846976" where the shortest form is "1152921504606847000").
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(result.ptr - buf));
  const double abs = std::fabs(d);
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    std::string s(sci);
    // A one-digit negative exponent is written without padding: "1e-7".
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
    return s;
  }
  std::string out;
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto int_digits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= int_digits) {
    out += digits;
    out.append(int_digits - digits.size(), '0');
  } else {
    out.append(digits, 0, int_digits);
    out += '.';
    out.append(digits, int_digits);
  }
  return out;
}

bool NumberToDouble(std::string_view text, double* out) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc()) {
    *out = value;
    return true;
  }
  if (result.ec != std::errc::result_out_of_range) return false;
  // Out of range: decide between overflow and underflow from the decimal
  // exponent of the first significant digit.
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  long long point = 0;      // digits before the decimal point
  long long first_nz = -1;  // index of the first non-zero digit among all digits
  long long digits = 0;
  bool after_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (c != '0' && first_nz < 0) first_nz = digits;
    ++digits;
    if (!after_point) ++point;
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (first_nz < 0) {
    *out = negative ? -0.0 : 0.0;
    return true;
  }
  const long long magnitude = point - first_nz + exponent;  // value is about 10^(magnitude-1)
  if (magnitude <= 0) {
    *out = negative ? -0.0 : 0.0;
    return true;
  }
  return false;
}

bool NumberToFloat(std::string_view text, float* out) {
  double d = 0;
  // Below this magnitude a double rounds to a finite float; at it, the tie
  // goes to the even neighbour, which is infinity.
  constexpr double kFloatLimit = 0x1.ffffffp+127;
  if (!NumberToDouble(text, &d) || std::fabs(d) >= kFloatLimit) return false;
  *out = static_cast<float>(d);
  return true;
}

}  // namespace base::json::internal
