#include "base/text/duration.h"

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
    print = print || digit != 0;
    if (print) buf[--pos] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--pos] = '.';
  return pos;
}

size_t PutInt(char* buf, size_t pos, uint64_t v) {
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

}  // namespace base::text
