// Marking one question of a check, and the choices a new check is built
// from. Package-internal; the store's SubmitCheck and StartCheck use them.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_MARKING_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_MARKING_H_

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/vocab/records.h"

namespace desktop::vocab::internal {

// A choice answer is right when it is the right option's letter (one byte,
// any case, blanks around it ignored) or the right meaning itself.
bool ChoiceCorrect(std::string_view answer, const Question& q);

// A spelling is right when its SpellKey is not empty and equals that of an
// accepted answer.
bool SpellCorrect(std::string_view answer, const Question& q);

// Marks one question with the student's answer (trimmed by the caller) and,
// for a recall question, the agent's verdict (nullptr when none was sent). A
// recall question without a verdict stays ungraded (is_correct empty). The
// minimum-effort rule overrides any verdict.
ItemResult MarkQuestion(const Question& q, const std::string& answer,
                        const SubjectiveInput* verdict);

// A graded word counts as remembered when it earned at least half its score.
inline bool Remembered(const ItemResult& r) { return 2 * r.awarded >= r.score; }

// The distinct meanings of a set in build order: first occurrence wins,
// compared trimmed and lower-cased; blank meanings are left out.
std::vector<std::string> DistinctMeanings(const std::vector<std::string>& meanings);

// Four options, the meaning among three distractors drawn from the pool,
// shuffled; empty when the pool has fewer than three other meanings.
struct Options {
  std::vector<Option> options;
  int64_t answer_idx = 0;
};
std::optional<Options> BuildOptions(const std::string& meaning,
                                    const std::vector<std::string>& pool, std::mt19937_64& gen);

// A uniform Fisher-Yates shuffle.
template <typename T>
void Shuffle(std::vector<T>& items, std::mt19937_64& gen) {
  for (size_t i = items.size(); i > 1; --i) {
    std::uniform_int_distribution<size_t> pick(0, i - 1);
    std::swap(items[i - 1], items[pick(gen)]);
  }
}

}  // namespace desktop::vocab::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_MARKING_H_
