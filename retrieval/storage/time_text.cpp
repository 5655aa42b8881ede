/*
 * Turns a time into UTC text and reads such text back. Writing splits the time into its day and
 * the time since midnight. Reading moves one cursor from left to right, adding each part to a
 * count of UTC seconds and keeping the fraction apart. Each successful read leaves through the
 * range check, which alone joins the two, and failures quote the whole text given.
 */
#include "retrieval/storage/time_text.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace retrieval::storage {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A cursor over the text being read.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` decimal digits.
  std::optional<int> Digits(size_t n) {
    // The cursor never passes the end, so this subtraction cannot wrap. A failed read leaves the
    // cursor where it was.
    if (text_.size() - pos_ < n) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += n;
    return value;
  }
  // One or more digits as nanoseconds; digits beyond the ninth are dropped.
  std::optional<int64_t> Fraction() {
    size_t start = pos_;
    int64_t value = 0;
    size_t used = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Nine digits stay below 10^9, so a fraction of any length cannot overflow. Later digits are
      // still stepped over, so that an offset behind them can be read.
      if (used < 9) {
        value = value * 10 + (text_[pos_] - '0');
        ++used;
      }
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    // Scales a short fraction up to nanoseconds: "5" gives 5 with one digit used, and eight
    // multiplications make it 500000000.
    for (; used < 9; ++used) value *= 10;
    return value;
  }
  // One or more ASCII letters (a zone abbreviation).
  bool Letters() {
    size_t start = pos_;
    while (pos_ < text_.size() && ((text_[pos_] >= 'A' && text_[pos_] <= 'Z') ||
                                   (text_[pos_] >= 'a' && text_[pos_] <= 'z'))) {
      ++pos_;
    }
    return pos_ > start;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

base::Error BadTime(std::string_view text) {
  return base::Error(fmt::format("cannot parse time \"{}\"", text), base::ErrorKind::kParse);
}

// Time counts nanoseconds in 64 bits: about the years 1678 to 2262. The
// fields add up in seconds, which hold any year, before that is checked.
base::Result<Time> InTimeRange(std::string_view text, std::chrono::sys_seconds utc,
                               nanoseconds fraction) {
  // This is 9223372035, one second less than fits, which leaves room to add a fraction of up to
  // 999999999 nanoseconds without overflow.
  constexpr int64_t kMaxSeconds = INT64_MAX / 1'000'000'000 - 1;
  const int64_t count = utc.time_since_epoch().count();
  if (count > kMaxSeconds || count < -kMaxSeconds) return base::Fail(BadTime(text));
  return Time(utc) + fraction;
}

}  // namespace

std::string FormatStoreTime(Time t) {
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one nanosecond
  // before the epoch is 1969-12-31 23:59:59.999999999.
  auto day = floor<days>(t);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss<nanoseconds> hms(t - day);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                hms.minutes().count(), hms.seconds().count());
  int64_t nanos = hms.subseconds().count();
  if (nanos != 0) {
    // Padding to nine digits keeps the leading zeros that give the fraction its value: 1 becomes
    // "000000001", while 500000000 is trimmed to "5".
    std::string fraction = fmt::format("{:09d}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  // The blank sorts before "." and before digits, so a shorter fraction, or none, comes first
  // within the same second.
  out += " +0000 UTC";
  return out;
}

base::Result<Time> ParseStoreTime(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  Scanner in(s);

  std::optional<int> year = in.Digits(4);
  if (!year || !in.Take('-')) return base::Fail(BadTime(text));
  std::optional<int> month = in.Digits(2);
  if (!month || !in.Take('-')) return base::Fail(BadTime(text));
  std::optional<int> day = in.Digits(2);
  if (!day) return base::Fail(BadTime(text));
  std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(*month),
                                  std::chrono::day(*day)};
  // Must precede the conversion to days, which would carry 2024-02-30 over into 1 March.
  if (!ymd.ok()) return base::Fail(BadTime(text));
  std::chrono::sys_seconds result{std::chrono::sys_days(ymd)};
  nanoseconds fraction{0};
  if (in.AtEnd()) return InTimeRange(text, result, fraction);

  if (!in.Take(' ') && !in.Take('T')) return base::Fail(BadTime(text));
  std::optional<int> hour = in.Digits(2);
  if (!hour || !in.Take(':')) return base::Fail(BadTime(text));
  std::optional<int> minute = in.Digits(2);
  if (!minute || *hour > 23 || *minute > 59) return base::Fail(BadTime(text));
  result += hours(*hour) + minutes(*minute);
  if (in.AtEnd()) return InTimeRange(text, result, fraction);

  if (!in.Take(':')) return base::Fail(BadTime(text));
  std::optional<int> second = in.Digits(2);
  if (!second || *second > 59) return base::Fail(BadTime(text));
  result += seconds(*second);
  if (in.Take('.')) {
    std::optional<int64_t> nanos = in.Fraction();
    if (!nanos) return base::Fail(BadTime(text));
    fraction = nanoseconds(*nanos);
  }
  if (in.AtEnd()) return InTimeRange(text, result, fraction);

  // "+hh:mm" right after the seconds, or the store's " +hhmm ZONE".
  bool store_form = in.Take(' ');
  int sign = 0;
  if (in.Take('+')) {
    sign = 1;
  } else if (in.Take('-')) {
    sign = -1;
  } else {
    return base::Fail(BadTime(text));
  }
  std::optional<int> offset_hours = in.Digits(2);
  if (!offset_hours) return base::Fail(BadTime(text));
  // The blank before the sign decides the rest: with it the offset has no colon and needs a zone,
  // without it the colon is required. Mixtures fail.
  if (!store_form && !in.Take(':')) return base::Fail(BadTime(text));
  std::optional<int> offset_minutes = in.Digits(2);
  if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) {
    return base::Fail(BadTime(text));
  }
  // The zone's letters must be there but are not interpreted; the numeric offset alone shifts the
  // time.
  if (store_form && (!in.Take(' ') || !in.Letters())) return base::Fail(BadTime(text));
  if (!in.AtEnd()) return base::Fail(BadTime(text));
  // The text holds local time, so the offset is taken away: 14:07:09 +0800 becomes 06:07:09. The
  // range is checked after this, since an offset can move a time across the limit.
  result -= sign * (hours(*offset_hours) + minutes(*offset_minutes));
  return InTimeRange(text, result, fraction);
}

}  // namespace retrieval::storage
