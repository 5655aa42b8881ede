// A word's review state and how a graded check advances it, and the one time
// form the store writes and compares: RFC 3339 in UTC at whole seconds with
// "Z", so that "due" is a comparison of texts.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_SCHEDULE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_SCHEDULE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/rfc3339.h"

namespace desktop::vocab {

using Time = base::text::Time;
using Clock = std::function<Time()>;

Time SystemNow();

// '' for no time; otherwise UTC, whole seconds (the fraction is cut), "Z".
std::string FormatTime(std::optional<Time> t);
// No time for text that is blank or not RFC 3339.
std::optional<Time> ParseTime(std::string_view text);

// The review state of one word in memory.
struct WordState {
  double stability = 0;  // days
  double difficulty = 0;
  std::optional<Time> next_review;
  std::optional<Time> last_check;
  int64_t correct = 0;
  int64_t total = 0;
  int64_t streak_ok = 0;
  int64_t streak_bad = 0;
  int64_t lapses = 0;
  int64_t seen = 0;
};

// The state after a graded check at `now`: the first graded check sets the
// stability to 2 (remembered) or 0.5 (forgotten); later ones follow the
// forgetting curve from the last check. A forgotten word counts a lapse only
// after its first graded check. The next review falls when the retrievability
// reaches 0.9.
WordState AdvanceState(const WordState& state, bool remembered, Time now);

}  // namespace desktop::vocab

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_SCHEDULE_H_
