/*
 * Marks answers to vocabulary questions and builds the options of a multiple-choice question.
 * MarkQuestion picks the rule by question type: spelling goes through SpellCorrect, choice through
 * ChoiceCorrect, and recall takes the agent's verdict. For new questions, DistinctMeanings makes
 * the pool from which BuildOptions draws wrong options. Both compare meanings by the TrimLower key
 * but hand on the original text.
 */
#include "clients/agent/desktop/internal/vocab/marking.h"

#include <algorithm>
#include <set>

#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/vocab/text_rules.h"

namespace desktop::vocab::internal {
namespace {

constexpr char kWrongChoiceComment[] = "the correct meaning is in the reference answer";
constexpr char kMinimumEffortComment[] = "empty or minimum-effort answer";

std::string TrimLower(std::string_view s) { return ToLower(base::text::TrimSpace(s)); }

}  // namespace

bool ChoiceCorrect(std::string_view answer, const Question& q) {
  // A one-byte answer is judged as a letter alone: with answer_idx 1, "b" becomes 'B' and matches,
  // while "1" fails without being compared to the meaning.
  const std::string letter = base::text::ToUpperAscii(base::text::TrimSpace(answer));
  if (letter.size() == 1) return letter[0] == static_cast<char>('A' + q.answer_idx);
  return NormalizeText(answer) == NormalizeText(q.meaning);
}

bool SpellCorrect(std::string_view answer, const Question& q) {
  const std::string key = SpellKey(answer);
  // Without this, a blank answer would match an accepted answer whose key is empty too.
  if (key.empty()) return false;
  return std::any_of(q.answers.begin(), q.answers.end(),
                     [&](const std::string& a) { return SpellKey(a) == key; });
}

ItemResult MarkQuestion(const Question& q, const std::string& answer,
                        const SubjectiveInput* verdict) {
  ItemResult r{.idx = q.idx,
               .type_name = q.type,
               .stem = q.prompt,
               .student_answer = answer,
               .score = q.score};
  if (q.type == kFillBlank) {
    r.answers = {q.word};
    // EffortOK comes first, so an answer that just repeats the prompt fails even when it is the
    // accepted spelling.
    const bool ok = EffortOK(answer, q.prompt) && SpellCorrect(answer, q);
    r.is_correct = ok;
    if (ok) r.awarded = q.score;
  } else if (q.type == kSingleChoice) {
    r.answers = {q.meaning};
    const bool ok = ChoiceCorrect(answer, q);
    r.is_correct = ok;
    if (ok) {
      r.awarded = q.score;
    } else {
      r.comment = kWrongChoiceComment;
    }
  } else if (q.type == kShortAnswer) {
    r.answers = {q.meaning};
    if (verdict == nullptr) return r;  // ungraded
    const std::string v = TrimLower(verdict->verdict);
    if (v == "correct") {
      r.is_correct = true;
      r.awarded = q.score;
    } else if (v == "partial") {
      r.is_correct = false;
      // An award below 1 means half the score, rounded down: 0 of 1, 1 of 2, 2 of 5. The clamp
      // then cuts an award of 9 on a 2-point question to 2. Its upper bound is kept at 0 or more
      // because std::clamp needs low <= high.
      const int64_t award = verdict->awarded < 1 ? q.score / 2 : verdict->awarded;
      r.awarded = std::clamp<int64_t>(award, 0, std::max<int64_t>(q.score, 0));
    } else {
      r.is_correct = false;
    }
    // Runs after the verdict so that it has the last word, and its comment takes the place of the
    // agent's.
    if (!EffortOK(answer, q.prompt)) {
      r.is_correct = false;
      r.awarded = 0;
      r.comment = kMinimumEffortComment;
    } else if (!verdict->comment.empty()) {
      r.comment = verdict->comment;
    }
  }
  if (r.answers.size() == 1 && r.answers[0].empty()) r.answers.clear();
  return r;
}

std::vector<std::string> DistinctMeanings(const std::vector<std::string>& meanings) {
  std::vector<std::string> pool;
  std::set<std::string> taken;
  for (const std::string& m : meanings) {
    std::string key = TrimLower(m);
    if (key.empty() || !taken.insert(std::move(key)).second) continue;
    pool.push_back(m);
  }
  return pool;
}

std::optional<Options> BuildOptions(const std::string& meaning,
                                    const std::vector<std::string>& pool, std::mt19937_64& gen) {
  const std::string own = TrimLower(meaning);
  std::vector<std::string> distractors;
  for (const std::string& p : pool) {
    const std::string key = TrimLower(p);
    // Removes only the question's own meaning. Repeats within the pool would stay and could appear
    // as two equal options, so pass a pool from DistinctMeanings.
    if (!key.empty() && key != own) distractors.push_back(p);
  }
  if (distractors.size() < 3) return std::nullopt;
  Shuffle(distractors, gen);
  std::vector<std::string> contents = {meaning, distractors[0], distractors[1], distractors[2]};
  Shuffle(contents, gen);
  Options out;
  for (size_t i = 0; i < contents.size(); ++i) {
    out.options.push_back(
        Option{.prefix = std::string(1, static_cast<char>('A' + i)), .content = contents[i]});
    // The position is known only after the shuffle. The distractors differ from the meaning even
    // by key, so just one entry can match.
    if (contents[i] == meaning) out.answer_idx = static_cast<int64_t>(i);
  }
  return out;
}

}  // namespace desktop::vocab::internal
