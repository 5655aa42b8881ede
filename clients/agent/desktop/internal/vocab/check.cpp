/*
 * Takes a vocabulary check from its start to its marking. StartCheck draws cards from a set, turns
 * them into questions and stores these with their answer key as JSON in an open row, while the
 * caller gets views without the key. SubmitCheck reads the stored copy back, marks answers and
 * verdicts against it, advances the state of each graded word and turns the row to submitted, all
 * in one transaction. The status column links the two: only an open check is marked, so a check is
 * marked at most once.
 */
#include <fmt/core.h>

#include <map>
#include <random>

#include "base/json/writer.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/vocab/marking.h"
#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_sql.h"

namespace desktop::vocab {
namespace {

using base::sqlite::Connection;
using internal::QueryInt;
using internal::SqlId;

// Built from kCheckModes, so the error text follows the list of accepted modes. The separator goes
// in front of every mode but the first, which gives "choice, spell, recall, mixed".
std::string ModeList() {
  std::string out;
  for (std::string_view m : kCheckModes) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

// Reads the meanings of the whole set and not just of the drawn cards, so a short check still
// finds wrong options. The fixed order gives the seeded generator the same pool each time the set
// is unchanged.
base::Result<std::vector<std::string>> MeaningPool(Connection& conn, uint64_t set_id) {
  ASSIGN_OR_RETURN(
      base::sqlite::Statement stmt,
      conn.Prepare("SELECT meaning FROM vocab_item WHERE set_id = ? ORDER BY ord, id"));
  stmt.BindAll(SqlId(set_id));
  std::vector<std::string> meanings;
  while (true) {
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
    meanings.push_back(stmt.Text(0));
  }
  return internal::DistinctMeanings(meanings);
}

// Columns are read by position, so the SELECT list and the indexes 0 to 9 have to change together.
base::Result<WordState> ReadState(Connection& conn, uint64_t item_id) {
  ASSIGN_OR_RETURN(base::sqlite::Statement stmt,
                   conn.Prepare("SELECT stability, difficulty, next_review, last_check, correct, "
                                "total, streak_ok, streak_bad, lapses, seen "
                                "FROM vocab_state WHERE item_id = ?"));
  stmt.BindAll(SqlId(item_id));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  // A word that was neither shown nor checked has no row; it starts from the default state instead
  // of failing.
  if (!row) return WordState{};
  return WordState{.stability = stmt.Double(0),
                   .difficulty = stmt.Double(1),
                   .next_review = ParseTime(stmt.Text(2)),
                   .last_check = ParseTime(stmt.Text(3)),
                   .correct = stmt.Int64(4),
                   .total = stmt.Int64(5),
                   .streak_ok = stmt.Int64(6),
                   .streak_bad = stmt.Int64(7),
                   .lapses = stmt.Int64(8),
                   .seen = stmt.Int64(9)};
}

// The state of every question's word, by item id.
base::Result<std::map<uint64_t, WordState>> StatesFor(Connection& conn,
                                                      const std::vector<Question>& questions) {
  std::map<uint64_t, WordState> states;
  for (const Question& q : questions) {
    // One entry per word: SubmitCheck advances it in place, so two questions on the same word
    // would build on each other instead of both starting from the stored figures.
    if (states.contains(q.item_id)) continue;
    ASSIGN_OR_RETURN(auto state, ReadState(conn, q.item_id),
                     fmt::format("vocabulary store: read state {}", q.item_id));
    states.emplace(q.item_id, state);
  }
  return states;
}

// Writes all ten figures; first_seen is set only when it was never set.
base::Status SaveState(Connection& conn, uint64_t item_id, const WordState& s,
                       const std::string& now) {
  // An upsert, because a word can be checked before its card was ever shown and then has no row.
  // In the conflict branch "excluded" is the row offered here and vocab_state the one already
  // stored. When first_seen is empty, the time of this check becomes the first sighting.
  RETURN_IF_ERROR(
      conn.Run(
          "INSERT INTO vocab_state (item_id, stability, difficulty, next_review, last_check, "
          "correct, total, streak_ok, streak_bad, lapses, seen, first_seen) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (item_id) DO UPDATE SET stability = excluded.stability, "
          "difficulty = excluded.difficulty, next_review = excluded.next_review, "
          "last_check = excluded.last_check, correct = excluded.correct, total = excluded.total, "
          "streak_ok = excluded.streak_ok, streak_bad = excluded.streak_bad, "
          "lapses = excluded.lapses, seen = excluded.seen, "
          "first_seen = CASE WHEN vocab_state.first_seen = '' THEN excluded.first_seen "
          "ELSE vocab_state.first_seen END",
          SqlId(item_id), s.stability, s.difficulty, FormatTime(s.next_review),
          FormatTime(s.last_check), s.correct, s.total, s.streak_ok, s.streak_bad, s.lapses, s.seen,
          now),
      fmt::format("vocabulary store: save state {}", item_id));
  return base::Ok();
}

}  // namespace

// All checks and reads come before the single insert near the end, so a refused or failed start
// leaves no check row behind.
base::Result<Check> Store::StartCheck(uint64_t set_id, std::string_view mode_arg, int64_t limit) {
  if (set_id == 0) return base::Fail("setId is required");
  if (!mode_arg.empty() && !IsValidCheckMode(mode_arg)) {
    return base::Fail(fmt::format("mode must be one of {} (or empty for mixed)", ModeList()),
                      base::ErrorKind::kInvalidArgument);
  }
  // The row and the returned check carry "mixed" instead of the empty argument, so the stored mode
  // is always a named one.
  const std::string mode = mode_arg.empty() ? "mixed" : std::string(mode_arg);
  const Time now_time = options_.now();
  const std::string now = FormatTime(now_time);
  // A seed function in the options makes the generated choices repeatable; without one the clock's
  // ticks serve as the seed.
  const uint64_t seed =
      options_.seed ? options_.seed() : static_cast<uint64_t>(now_time.time_since_epoch().count());

  return WithConnection([&](Connection& conn) -> base::Result<Check> {
    const auto not_found = [set_id] {
      return base::Fail(fmt::format("vocabulary set {} does not exist on this machine", set_id),
                        base::ErrorKind::kNotFound);
    };
    // An id above the signed 64-bit range cannot be in the table, so it gets the same answer as
    // any unknown set, without a query.
    if (!internal::FitsSql(set_id)) return not_found();
    Check check{.set_id = set_id, .mode = mode};
    {
      // The inner block destroys this statement before the queries below use the same connection.
      ASSIGN_OR_RETURN(auto stmt, conn.Prepare("SELECT title FROM vocab_set WHERE id = ?"),
                       "vocabulary store: read set");
      stmt.BindAll(SqlId(set_id));
      ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: read set");
      if (!row) return not_found();
      check.title = stmt.Text(0);
    }

    // A limit out of range is adjusted, not refused: 0 or -1 asks for 10 questions, and 50 is cut
    // to 20.
    if (limit < 1) limit = kDefaultCheckLimit;
    if (limit > kMaxCheckLimit) limit = kMaxCheckLimit;
    // A check is no showing: the cards' seen counts stay.
    ASSIGN_OR_RETURN(vocab::Draw draw, internal::DrawIn(conn, set_id, limit, now));

    ASSIGN_OR_RETURN(
        auto count,
        QueryInt(conn, "SELECT COUNT(*) FROM vocab_item WHERE set_id = ?", SqlId(set_id)),
        "vocabulary store: count items");
    // Counts the set and not the draw, so a limit of 1 on a set of five words is accepted and
    // gives a check with one question.
    if (count.value_or(0) < 2) {
      return base::Fail(
          fmt::format("the batch has {} word(s): a check needs at least 2", count.value_or(0)));
    }
    ASSIGN_OR_RETURN(auto pool, MeaningPool(conn, set_id), "vocabulary store: meaning pool");
    // All questions share this generator and each call moves it on, so one seed fixes the options
    // of the whole check.
    std::mt19937_64 gen(seed);

    std::vector<Question> questions;
    for (size_t j = 0; j < draw.cards.size(); ++j) {
      const Card& card = draw.cards[j];
      // The idx is what answers and verdicts refer to at submission. Every question is worth one
      // point, which the stored max_score relies on.
      Question q{.idx = static_cast<int64_t>(j),
                 .item_id = card.item_id,
                 .word = card.word,
                 .meaning = card.meaning,
                 .score = 1};
      std::string_view kind = mode;
      // Mixed starts with a choice and alternates: cards 0, 2 and 4 become choices, 1 and 3
      // spellings.
      if (mode == "mixed") kind = j % 2 == 0 ? "choice" : "spell";
      if (kind == "choice") {
        if (auto options = internal::BuildOptions(card.meaning, pool, gen)) {
          q.type = kSingleChoice;
          q.prompt = card.word;
          q.options = std::move(options->options);
          q.answer_idx = options->answer_idx;
        } else {
          // Too few other meanings for three distractors: a duplicate option
          // would give the answer away, so the word is spelled instead.
          kind = "spell";
        }
      }
      // Has to be a separate test and not an else of the one above: a choice without enough
      // options changes its kind there and is turned into a spelling question here.
      if (kind == "spell") {
        q.type = kFillBlank;
        q.prompt = card.meaning;
        q.answers = {card.word};
      } else if (kind == "recall") {
        // Recall stores no accepted answers, because it is judged by a verdict passed in at
        // submission and not by comparing texts.
        q.type = kShortAnswer;
        q.prompt = card.word;
      }
      questions.push_back(std::move(q));
    }

    // Written below as both item_count and max_score, which is right only while every question
    // scores 1.
    const auto n = static_cast<int64_t>(questions.size());
    // The full questions go into the row, key included, because SubmitCheck marks against this
    // copy; words changed in the meantime do not alter a check that is already open.
    const std::string encoded = base::json::Write(ListToJSON(questions));
    RETURN_IF_ERROR(
        conn.Run("INSERT INTO vocab_check (set_id, mode, questions, item_count, max_score, status, "
                 "created_at) VALUES (?, ?, ?, ?, ?, 'open', ?)",
                 SqlId(set_id), mode, encoded, n, n, now),
        "vocabulary store: create check");
    check.check_id = static_cast<uint64_t>(conn.LastInsertRowId());
    check.item_count = n;
    check.max_score = n;
    // The views leave out the item id, word, meaning, accepted answers and right index, so the
    // caller cannot read the solution from them.
    for (const Question& q : questions) {
      check.questions.push_back(QuestionView{.idx = q.idx,
                                             .type = q.type,
                                             .prompt = q.prompt,
                                             .options = q.options,
                                             .score = q.score});
    }
    return check;
  });
}

// Answers and verdicts are matched to questions by idx. A question without an answer is marked
// with an empty one, and entries for an idx the check does not have are not marked at all.
base::Result<CheckResult> Store::SubmitCheck(uint64_t check_id,
                                             const std::vector<AnswerInput>& answers,
                                             const std::vector<SubjectiveInput>& verdicts,
                                             int64_t seconds) {
  if (check_id == 0) return base::Fail("checkId is required");
  const auto not_found = [check_id] {
    return base::Fail(fmt::format("vocabulary check {} does not exist on this machine", check_id),
                      base::ErrorKind::kNotFound);
  };
  const auto already = [check_id] {
    return base::Fail(fmt::format("vocabulary check {} was already submitted", check_id),
                      base::ErrorKind::kAlreadyExists);
  };
  if (!internal::FitsSql(check_id)) return not_found();
  const Time now_time = options_.now();
  const std::string now = FormatTime(now_time);

  return WithConnection([&](Connection& conn) -> base::Result<CheckResult> {
    // The whole marking is one transaction: a failure part-way leaves every
    // word's state and the check as they were, so a retry marks once.
    ASSIGN_OR_RETURN(auto tx, conn.Begin(), "vocabulary store: save check");

    std::string status;
    std::string stored_questions;
    {
      ASSIGN_OR_RETURN(auto stmt,
                       conn.Prepare("SELECT status, questions FROM vocab_check WHERE id = ?"),
                       "vocabulary store: read check");
      stmt.BindAll(SqlId(check_id));
      ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: read check");
      if (!row) return not_found();
      status = stmt.Text(0);
      stored_questions = stmt.Text(1);
    }
    // Refuses the usual repeat before any marking is done; the conditional update further down
    // holds the same rule against a submission that gets in between.
    if (status != "open") return already();

    ASSIGN_OR_RETURN(auto questions, ParseQuestions(stored_questions),
                     "vocabulary store: decode check");
    // A later entry for an index replaces an earlier one.
    std::map<int64_t, std::string> answer_by_idx;
    for (const AnswerInput& a : answers) answer_by_idx[a.idx] = a.answer;
    // Holds pointers into the caller's vector, which outlives this call, so no verdict is copied.
    std::map<int64_t, const SubjectiveInput*> verdict_by_idx;
    for (const SubjectiveInput& v : verdicts) verdict_by_idx[v.idx] = &v;

    ASSIGN_OR_RETURN(auto states, StatesFor(conn, questions));

    CheckResult result{.check_id = check_id,
                       .item_count = static_cast<int64_t>(questions.size()),
                       .time_spent_seconds = seconds};
    for (const Question& q : questions) result.max_score += q.score;

    for (const Question& q : questions) {
      const auto a = answer_by_idx.find(q.idx);
      const std::string answer(a == answer_by_idx.end() ? std::string_view()
                                                        : base::text::TrimSpace(a->second));
      const auto v = verdict_by_idx.find(q.idx);
      ItemResult item =
          internal::MarkQuestion(q, answer, v == verdict_by_idx.end() ? nullptr : v->second);
      result.score += item.awarded;
      // is_correct has three states. Comparing with true holds only for a definite right answer,
      // while the negation on the next line asks whether a value is missing, not whether the
      // answer was wrong.
      if (item.is_correct == true) ++result.correct_count;
      if (!item.is_correct && q.type == kShortAnswer) result.ungraded.push_back(q.idx);
      // Only judged answers move a word's schedule. If a recall check has verdicts for questions 0
      // and 2 only, question 1 is listed as ungraded and its word's state is not written.
      if (item.is_correct.has_value()) {
        // A reference, so the advanced state stays in the map. The entry always exists, since
        // StatesFor has covered every question.
        WordState& state = states[q.item_id];
        state = AdvanceState(state, internal::Remembered(item), now_time);
        RETURN_IF_ERROR(SaveState(conn, q.item_id, state, now));
      }
      // The item is moved away here, so this has to come after the last use of its fields.
      result.results.push_back(std::move(item));
    }

    const std::string verdicts_json = base::json::Write(ListToJSON(result.results));
    // Answers are stored as they came in, untrimmed and including entries for unknown indexes.
    const std::string answers_json = base::json::Write(ListToJSON(answers));
    // Conditional on "open": a second submission that slipped past the
    // status read (another process on the same file) changes nothing.
    RETURN_IF_ERROR(
        conn.Run(
            "UPDATE vocab_check SET answers = ?, verdicts = ?, correct = ?, score = ?, "
            "max_score = ?, seconds = ?, status = 'submitted' WHERE id = ? AND status = 'open'",
            answers_json, verdicts_json, result.correct_count, result.score, result.max_score,
            seconds, SqlId(check_id)),
        "vocabulary store: save check");
    // No changed row means the check was no longer open. Leaving without the commit also undoes
    // the word states saved in the loop, so the earlier submission's figures stand.
    if (conn.Changes() == 0) return already();
    RETURN_IF_ERROR(tx.Commit(), "vocabulary store: save check");
    return result;
  });
}

}  // namespace desktop::vocab
