/*
 * Converts between a nanosecond count and text such as "1h2m3.5s". FormatDuration fills a fixed
 * buffer from its end towards its start, so PutFraction and PutInt peel off the lowest digits
 * first and hand back the new start. ParseDuration goes left to right, adding up number and unit
 * pairs as an unsigned magnitude and applying the sign last. Both work in uint64_t because the
 * magnitude of INT64_MIN does not fit in int64_t.
 */
#include "base/text/duration.h"

#include <fmt/core.h>

#include <cstdint>

namespace base::text {
namespace {

// Writes v / 10^precision's fraction (".5", trailing zeros and an all-zero
// fraction omitted) in front of `pos` in buf; returns the new start and the
// integer part.
size_t PutFraction(char* buf, size_t pos, uint64_t& v, int precision) {
  bool print = false;
  for (int i = 0; i < precision; ++i) {
    const auto digit = static_cast<char>(v % 10);
    // Stays true after the first non-zero digit from the right, so trailing zeros vanish but inner
    // ones stay: 1050 with precision 3 gives ".05" and leaves v at 1.
    print = print || digit != 0;
    if (print) buf[--pos] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--pos] = '.';
  return pos;
}

size_t PutInt(char* buf, size_t pos, uint64_t v) {
  // The loop below writes nothing for zero, yet "1h0m0s" needs its zeros.
  if (v == 0) {
    buf[--pos] = '0';
    return pos;
  }
  while (v > 0) {
    buf[--pos] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return pos;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  // Longest: "-2562047h47m16.854775808s".
  char buf[32];
  size_t pos = sizeof(buf);
  const int64_t count = d.count();
  const bool negative = count < 0;
  // Negating after the cast avoids signed overflow: INT64_MIN becomes 2^63.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  constexpr uint64_t kSecond = 1'000'000'000;
  if (u < kSecond) {
    if (u == 0) return "0s";
    int precision;
    buf[--pos] = 's';
    if (u < 1'000) {
      precision = 0;
      buf[--pos] = 'n';
    } else if (u < 1'000'000) {
      precision = 3;
      // The buffer fills backwards, so the second byte of the character goes in first.
      buf[--pos] = '\xB5';  // "µ" is C2 B5
      buf[--pos] = '\xC2';
    } else {
      precision = 6;
      buf[--pos] = 'm';
    }
    pos = PutFraction(buf, pos, u, precision);
    pos = PutInt(buf, pos, u);
  } else {
    buf[--pos] = 's';
    pos = PutFraction(buf, pos, u, 9);
    pos = PutInt(buf, pos, u % 60);
    u /= 60;
    // Minutes appear once there is a full minute and hours once there is a full hour, while
    // smaller units stay even at zero: 3600 s gives "1h0m0s".
    if (u > 0) {
      buf[--pos] = 'm';
      pos = PutInt(buf, pos, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--pos] = 'h';
        pos = PutInt(buf, pos, u);
      }
    }
  }
  if (negative) buf[--pos] = '-';
  return std::string(buf + pos, sizeof(buf) - pos);
}

namespace {

// Nanoseconds per unit, longest spelling first where one is a prefix of another.
struct DurationUnit {
  std::string_view name;
  uint64_t nanos;
};
constexpr DurationUnit kDurationUnits[] = {
    {"ns", 1},         {"us", 1'000},        {"\xc2\xb5s", 1'000},  {"\xce\xbcs", 1'000},
    {"ms", 1'000'000}, {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  // Messages quote the whole input, while s shrinks as it is read.
  const std::string original(text);
  auto invalid = [&original] {
    return Fail(fmt::format("time: invalid duration \"{}\"", original), ErrorKind::kParse);
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX) + 1;  // allows INT64_MIN
  uint64_t total = 0;
  while (!s.empty()) {
    // Whole part, then an optional fraction; at least one digit in all.
    uint64_t whole = 0;
    bool overflow = false;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Checked before multiplying, so an unflagged result stays within kLimit. A flagged value
      // may wrap, but it is refused after the digits are read.
      if (whole > (kLimit - 9) / 10) overflow = true;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
    }
    bool had_whole = i > 0;
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
      size_t start = ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      fraction = s.substr(start, i - start);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!had_whole && fraction.empty()) return invalid();
    if (overflow) return invalid();
    s.remove_prefix(i);
    size_t unit_len = 0;
    // The unit runs to the next digit or point, so "1h 2m" yields the unit "h " with its space,
    // which matches no entry.
    while (unit_len < s.size() && s[unit_len] != '.' && (s[unit_len] < '0' || s[unit_len] > '9')) {
      ++unit_len;
    }
    std::string_view unit_name = s.substr(0, unit_len);
    if (unit_name.empty()) {
      return Fail(fmt::format("time: missing unit in duration \"{}\"", original),
                  ErrorKind::kParse);
    }
    const DurationUnit* unit = nullptr;
    for (const DurationUnit& u : kDurationUnits) {
      if (u.name == unit_name) unit = &u;
    }
    if (unit == nullptr) {
      return Fail(fmt::format("time: unknown unit \"{}\" in duration \"{}\"", unit_name, original),
                  ErrorKind::kParse);
    }
    s.remove_prefix(unit_len);
    // Dividing the limit keeps the product below from wrapping. For hours the quotient is 2562047,
    // so "3000000h" stops here.
    if (whole > kLimit / unit->nanos) return invalid();
    uint64_t value = whole * unit->nanos;
    // The fraction's digits, scaled by the unit, without floating point.
    double scale = static_cast<double>(unit->nanos);
    double frac_nanos = 0;
    for (char c : fraction) {
      scale /= 10;
      frac_nanos += static_cast<double>(c - '0') * scale;
    }
    value += static_cast<uint64_t>(frac_nanos);
    // The first test ensures that kLimit - value cannot wrap in the second.
    if (value > kLimit || total > kLimit - value) return invalid();
    total += value;
  }
  // A magnitude of exactly 2^63 is valid only with a minus sign.
  if (!negative && total > static_cast<uint64_t>(INT64_MAX)) return invalid();
  int64_t n = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return std::chrono::nanoseconds(n);
}

}  // namespace base::text
