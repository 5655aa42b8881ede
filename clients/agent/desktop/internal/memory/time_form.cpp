#include "clients/agent/desktop/internal/memory/time_form.h"

#include <fmt/core.h>

#include <cstdint>

#include "base/text/quote.h"

namespace desktop::memory {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

base::Error ParseError(std::string_view text, std::string_view why) {
  return base::Error(fmt::format("parse time {}: {}", base::text::QuoteForMessage(text), why),
                     base::ErrorKind::kParse);
}

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Time counts nanoseconds in 64 bits.
constexpr int kMinYear = 1678;
constexpr int kMaxYear = 2261;

}  // namespace

Time SystemNow() {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string FormatStoredTime(Time t) {
  const auto day = floor<days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<nanoseconds> hms{t - day};
  std::string out =
      fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  int64_t ns = hms.subseconds().count();
  if (ns != 0) {
    int digits = 9;
    while (ns % 10 == 0) {
      ns /= 10;
      --digits;
    }
    out += fmt::format(".{:0{}d}", ns, digits);
  }
  out += " +0000 UTC";
  return out;
}

base::Result<Time> ParseStoredTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, &year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, &month) ||
      s[7] != '-' || !Digits(s, 8, 2, &day) || s[10] != ' ' || !Digits(s, 11, 2, &hour) ||
      s[13] != ':' || !Digits(s, 14, 2, &minute) || s[16] != ':' || !Digits(s, 17, 2, &second)) {
    return base::Fail(ParseError(s, "not a stored time"));
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start || pos - start > 9) return base::Fail(ParseError(s, "bad fraction"));
  }
  int offset_minutes = 0;
  if (pos < s.size()) {
    // " +0000 UTC": an offset and a zone name.
    int oh, om;
    if (s[pos] != ' ' || pos + 6 > s.size() || (s[pos + 1] != '+' && s[pos + 1] != '-') ||
        !Digits(s, pos + 2, 2, &oh) || !Digits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return base::Fail(ParseError(s, "bad zone offset"));
    }
    offset_minutes = (oh * 60 + om) * (s[pos + 1] == '-' ? -1 : 1);
    pos += 6;
    if (pos < s.size()) {
      if (s[pos] != ' ' || pos + 1 == s.size()) return base::Fail(ParseError(s, "bad zone name"));
      for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '+' || c == '-';
        if (!name_char) return base::Fail(ParseError(s, "bad zone name"));
      }
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  if (!ymd.ok()) return base::Fail(ParseError(s, "day out of range"));
  if (hour > 23 || minute > 59 || second > 59) {
    return base::Fail(ParseError(s, "time of day out of range"));
  }
  if (year < kMinYear || year > kMaxYear) return base::Fail(ParseError(s, "year out of range"));
  const seconds utc = std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + seconds(second) -
                      std::chrono::minutes(offset_minutes);
  return Time(utc) + nanoseconds(nanos);
}

std::string FormatJsonTime(const std::optional<Time>& t) {
  if (!t) return std::string(kZeroJsonTime);
  return base::text::FormatRfc3339Utc(*t, /*fraction=*/true);
}

base::Result<std::optional<Time>> ParseJsonTime(std::string_view text) {
  if (text == kZeroJsonTime) return std::optional<Time>();
  ASSIGN_OR_RETURN(Time t, base::text::ParseRfc3339(text));
  return std::optional<Time>(t);
}

Time AddDays(Time t, int n) { return t + days(n); }

}  // namespace desktop::memory
