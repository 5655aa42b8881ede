#include "base/json/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace base::json::internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsNumberText(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && IsDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  return i == n;
}

std::string FormatDouble(double d) {
  const double abs = std::fabs(d);
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof(buf), d,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, result.ptr);
  if (exponent) {
    // A one-digit negative exponent is written without padding: "1e-7".
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
  }
  return s;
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

}  // namespace base::json::internal
