/*
 * Writes and reads RFC 3339 time stamps. The three public formatters differ only in where the
 * offset comes from and end in FormatAt, which shifts the instant and splits it into calendar
 * fields. ParseRfc3339 checks the fixed 19-character layout first, then fraction, zone and end of
 * text, and only then the field ranges. Its failures go through ParseError, which quotes the
 * refused text at limited length.
 */
#include "base/text/rfc3339.h"

#include <fmt/core.h>
#include <time.h>

#include <cstdint>

#include "base/text/quote.h"

namespace base::text {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

std::string FormatAt(Time t, seconds offset, bool fraction, bool zulu) {
  const Time local = t + offset;
  // Rounding down keeps the time of day non-negative before 1970: half a second before the epoch
  // becomes 23:59:59.5 on 1969-12-31.
  const auto day = floor<days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<nanoseconds> hms{local - day};
  std::string out =
      fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (fraction) {
    int64_t ns = hms.subseconds().count();
    // The loop below would not end for zero. For 5 ms it leaves ns at 1 + 4 = 5 with digits at 3,
    // and zero padding gives ".005".
    if (ns != 0) {
      int digits = 9;
      while (ns % 10 == 0) {
        ns /= 10;
        --digits;
      }
      out += fmt::format(".{:0{}d}", ns, digits);
    }
  }
  if (zulu) {
    out += 'Z';
    return out;
  }
  // The sign is printed separately, so the division works on a positive number: -19800 s is -330
  // minutes, shown as "-05:30".
  const int64_t minutes = offset.count() / 60;
  const int64_t abs_minutes = minutes < 0 ? -minutes : minutes;
  out += fmt::format("{}{:02d}:{:02d}", offset.count() < 0 ? '-' : '+', abs_minutes / 60,
                     abs_minutes % 60);
  return out;
}

Error ParseError(std::string_view text, std::string_view why) {
  return Error(fmt::format("parse time {}: {}", QuoteForMessage(text), why), ErrorKind::kParse);
}

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  // Checks its own bounds, so callers may pass a position near the end. The output is written only
  // on success.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::string FormatRfc3339(Time t, seconds utc_offset, bool fraction) {
  return FormatAt(t, utc_offset, fraction, utc_offset.count() / 60 == 0);
}

std::string FormatRfc3339Utc(Time t, bool fraction) {
  return FormatAt(t, seconds(0), fraction, true);
}

std::string FormatRfc3339Local(Time t, bool fraction) {
  const time_t secs = static_cast<time_t>(floor<seconds>(t).time_since_epoch().count());
  struct tm tm {};
  // Stays zero if the conversion fails, and the time then prints in UTC.
  long offset = 0;
#ifdef _WIN32
  // No tm_gmtoff: the local wall time read back as UTC, less the instant.
  if (localtime_s(&tm, &secs) == 0) offset = static_cast<long>(_mkgmtime(&tm) - secs);
#else
  if (localtime_r(&secs, &tm) != nullptr) offset = tm.tm_gmtoff;
#endif
  return FormatRfc3339(t, seconds(offset), fraction);
}

Result<Time> ParseRfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must precede the indexing that follows. It asks for 19 characters of date and
  // time plus at least one more, which also makes s[19] readable below.
  if (!Digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &month) ||
      s[7] != '-' || !Digits(s, 8, 2, &day) || s[10] != 'T' || !Digits(s, 11, 2, &hour) ||
      s[13] != ':' || !Digits(s, 14, 2, &minute) || s[16] != ':' || !Digits(s, 17, 2, &second)) {
    return Fail(ParseError(s, "not an RFC 3339 time"));
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // The weight of the first digit, so ".5" adds 500000000. After nine digits it reaches zero and
    // later digits add nothing.
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return Fail(ParseError(s, "missing fraction digits"));
  }
  int offset_minutes = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // Two digits after the sign do not prove that a colon follows, hence the separate bound before
    // s[pos + 3].
    if (!Digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, &om)) {
      return Fail(ParseError(s, "bad time zone offset"));
    }
    if (oh > 23 || om > 59) return Fail(ParseError(s, "time zone offset out of range"));
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return Fail(ParseError(s, "missing time zone"));
  }
  if (pos != s.size()) return Fail(ParseError(s, "extra text after the time"));

  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  // Covers month and day together, leap years included: 2024-02-29 passes and 2023-02-29 does not.
  if (!ymd.ok()) return Fail(ParseError(s, "day out of range"));
  if (hour > 23 || minute > 59 || second > 59)
    return Fail(ParseError(s, "time of day out of range"));
  // Local time is ahead of UTC by the offset, so it is subtracted: 14:07:09+08:00 becomes
  // 06:07:09.
  const seconds utc = std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + seconds(second) -
                      std::chrono::minutes(offset_minutes);
  // Time counts nanoseconds in 64 bits: about the years 1678 to 2262.
  constexpr int64_t kMaxSeconds = INT64_MAX / 1'000'000'000 - 1;
  // Tested in whole seconds, before the conversion to nanoseconds could overflow. The limit stops
  // a second short of the range, leaving room for the fraction added last.
  if (utc.count() > kMaxSeconds || utc.count() < -kMaxSeconds) {
    return Fail(ParseError(s, "year out of range"));
  }
  return Time(utc) + nanoseconds(nanos);
}

}  // namespace base::text
