/*
 * Turns a date text into an RFC 3339 date-time, trying the full date-time form first and the bare
 * calendar date second. Only the bare date is affected by end_of_day; a date-time keeps its own
 * offset and loses its fraction. A text that neither parser takes fails as an invalid argument.
 */
#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"

#include <chrono>
#include <optional>

#include "base/text/rfc3339.h"

namespace desktop::tools {
namespace {

using std::chrono::seconds;

// An empty view gives 0 and overflow is not checked, so callers pass slices of fixed, short
// length.
std::optional<int> Digits(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "YYYY-MM-DD" exactly, a real calendar day.
std::optional<std::chrono::sys_days> ParseDate(std::string_view s) {
  // The length test comes first because the indexing and the substr calls below rely on ten
  // characters.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  std::optional<int> y = Digits(s.substr(0, 4));
  std::optional<int> m = Digits(s.substr(5, 2));
  std::optional<int> d = Digits(s.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(*m),
                                  std::chrono::day(*d)};
  // Digits alone would let 2025-02-29 or month 13 through; ok() rejects them before the conversion
  // to days.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

// The offset an RFC 3339 text that ParseRfc3339 accepted ends with.
seconds TrailingOffset(std::string_view s) {
  if (s.ends_with('Z') || s.size() < 6) return seconds(0);
  // "-05:30" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800 seconds.
  std::string_view tail = s.substr(s.size() - 6);  // "+hh:mm"
  const int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  const int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  const seconds offset(hours * 3600 + minutes * 60);
  return tail[0] == '-' ? -offset : offset;
}

}  // namespace

base::Result<std::string> NormalizeDate(std::string_view text, bool end_of_day) {
  if (base::Result<base::text::Time> t = base::text::ParseRfc3339(text)) {
    // floor rounds towards the past, so a fractional time before 1970 also keeps the second it was
    // written with.
    return base::text::FormatRfc3339(std::chrono::floor<seconds>(*t), TrailingOffset(text));
  }
  if (std::optional<std::chrono::sys_days> day = ParseDate(text)) {
    base::text::Time t = *day;
    // One second short of 24 * 3600, so the result stays on the same day.
    if (end_of_day) t += seconds(86'399);
    return base::text::FormatRfc3339Utc(t);
  }
  return base::Fail(kInvalidDateMessage, base::ErrorKind::kInvalidArgument);
}

}  // namespace desktop::tools
