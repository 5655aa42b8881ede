#include "clients/agent/desktop/internal/vocab/schedule.h"

#include <chrono>

#include "base/text/trim.h"
#include "pkg/fsrs/fsrs.h"

namespace desktop::vocab {

Time SystemNow() {
  return std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
}

std::string FormatTime(std::optional<Time> t) {
  if (!t) return "";
  return base::text::FormatRfc3339Utc(std::chrono::floor<std::chrono::seconds>(*t));
}

std::optional<Time> ParseTime(std::string_view text) {
  text = base::text::TrimSpace(text);
  if (text.empty()) return std::nullopt;
  auto t = base::text::ParseRfc3339(text);
  if (!t) return std::nullopt;
  return *t;
}

WordState AdvanceState(const WordState& state, bool remembered, Time now) {
  WordState next = state;
  if (next.difficulty <= 0) next.difficulty = fsrs::kDefaultDifficulty;

  double r = 1;
  if (next.stability > 0 && next.last_check) {
    using Hours = std::chrono::duration<double, std::ratio<3600>>;
    const double days = std::chrono::duration_cast<Hours>(now - *next.last_check).count() / 24;
    r = fsrs::Retrievability(next.stability, days);
  }

  if (next.total == 0) {
    next.stability = remembered ? 2 : 0.5;
  } else {
    next.stability = fsrs::NextStability(remembered, next.stability, r);
  }
  next.difficulty = fsrs::NextDifficulty(next.difficulty, remembered);

  ++next.total;
  if (remembered) {
    ++next.correct;
    ++next.streak_ok;
    next.streak_bad = 0;
  } else {
    next.streak_ok = 0;
    ++next.streak_bad;
    if (next.total > 1) ++next.lapses;
  }

  next.last_check = now;
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  next.next_review = now + std::chrono::duration_cast<Time::duration>(
                               Days(fsrs::NextIntervalDays(next.stability)));
  return next;
}

}  // namespace desktop::vocab
