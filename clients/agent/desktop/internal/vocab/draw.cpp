/*
 * Reads a study draw from one vocabulary set and counts showings of its cards. Store::Draw takes
 * the time once and hands it to DrawIn, which checks the set, counts its items and then reads the
 * cards in review order, so counts, order and card flags refer to the same moment.
 * Store::TouchSeen is the writing side: it raises the seen counter in vocab_state, which a later
 * draw returns with the card. Due times are compared as text, in SQL and in C++, so the code
 * depends on FormatTime giving strings that sort in time order.
 */
#include <fmt/core.h>

#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_sql.h"

namespace desktop::vocab {
namespace internal {
namespace {

using base::sqlite::Connection;

}  // namespace

// The three counts cover the whole set and ignore limit, so total can be larger than the number of
// cards returned. An id of 0 is a caller error, while an unknown id gives kNotFound.
base::Result<Draw> DrawIn(Connection& conn, uint64_t set_id, int64_t limit,
                          const std::string& now) {
  if (set_id == 0) return base::Fail("setId is required");
  const auto not_found = [set_id] {
    return base::Fail(fmt::format("vocabulary set {} does not exist on this machine", set_id),
                      base::ErrorKind::kNotFound);
  };
  // An id that does not pass FitsSql gets the same answer as an id without a row, and the SqlId
  // calls below are reached only by ids that passed.
  if (!FitsSql(set_id)) return not_found();

  Draw draw{.set_id = set_id};
  {
    // The inner block ends this statement's life before the counts run and frees the name stmt for
    // the card query.
    ASSIGN_OR_RETURN(auto stmt, conn.Prepare("SELECT title, lang FROM vocab_set WHERE id = ?"),
                     "vocabulary store: read set");
    stmt.BindAll(SqlId(set_id));
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: read set");
    if (!row) return not_found();
    draw.title = stmt.Text(0);
    draw.lang = stmt.Text(1);
  }

  ASSIGN_OR_RETURN(
      auto total, QueryInt(conn, "SELECT COUNT(*) FROM vocab_item WHERE set_id = ?", SqlId(set_id)),
      "vocabulary store: count items");
  draw.total = total.value_or(0);
  // The empty text sorts before every time, so without the <> '' test a card with no due time
  // would count as due. The inner join drops items that have no state row.
  ASSIGN_OR_RETURN(
      auto due,
      QueryInt(conn,
               "SELECT COUNT(*) FROM vocab_item i JOIN vocab_state s ON s.item_id = i.id "
               "WHERE i.set_id = ? AND s.next_review <> '' AND s.next_review <= ?",
               SqlId(set_id), now),
      "vocabulary store: count due");
  draw.due_count = due.value_or(0);
  // A row with total 0 still counts as new, so a card that was shown but not checked stays new. If
  // such a row also has a due time that has passed, it is in both counts, and the sort below puts
  // it in the due group.
  ASSIGN_OR_RETURN(auto fresh,
                   QueryInt(conn,
                            "SELECT COUNT(*) FROM vocab_item i LEFT JOIN vocab_state s "
                            "ON s.item_id = i.id WHERE i.set_id = ? AND "
                            "(s.item_id IS NULL OR s.total = 0)",
                            SqlId(set_id)),
                   "vocabulary store: count new");
  draw.new_count = fresh.value_or(0);

  // Zero or a negative limit means the default, and a large one is cut to the maximum.
  if (limit <= 0) limit = kDefaultDrawLimit;
  if (limit > kMaxDrawLimit) limit = kMaxDrawLimit;

  // Due first (most overdue first), then new (in build order), then the rest
  // (soonest due first).
  ASSIGN_OR_RETURN(
      auto stmt,
      conn.Prepare(
          "SELECT i.id, i.word, i.meaning, i.example, i.image, "
          "COALESCE(s.stability, 0), COALESCE(s.difficulty, 0), COALESCE(s.next_review, ''), "
          "COALESCE(s.last_check, ''), COALESCE(s.correct, 0), COALESCE(s.total, 0), "
          "COALESCE(s.streak_ok, 0), COALESCE(s.streak_bad, 0), COALESCE(s.lapses, 0), "
          "COALESCE(s.seen, 0) "
          "FROM vocab_item i LEFT JOIN vocab_state s ON s.item_id = i.id "
          "WHERE i.set_id = ? "
          "ORDER BY CASE WHEN COALESCE(s.next_review, '') <> '' AND s.next_review <= ? THEN 0 "
          "WHEN s.item_id IS NULL OR s.total = 0 THEN 1 ELSE 2 END, "
          "COALESCE(s.next_review, ''), COALESCE(s.last_check, ''), i.ord, i.id "
          "LIMIT ?"),
      "vocabulary store: draw");
  // Bound in the order of the question marks: the WHERE id, the time in the CASE, the LIMIT. Items
  // without a state row tie on both time columns, which become '', so ord and then id decide their
  // order.
  stmt.BindAll(SqlId(set_id), now, limit);
  while (true) {
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: draw");
    if (!row) break;
    Card card{.item_id = static_cast<uint64_t>(stmt.Int64(0)),
              .word = stmt.Text(1),
              .meaning = stmt.Text(2),
              .example = stmt.Text(3),
              .image = stmt.Text(4)};
    CardState state{.stability = stmt.Double(5),
                    .difficulty = stmt.Double(6),
                    .next_review_at = stmt.Text(7),
                    .last_check_at = stmt.Text(8),
                    .correct = stmt.Int64(9),
                    .total = stmt.Int64(10),
                    .streak_ok = stmt.Int64(11),
                    .streak_bad = stmt.Int64(12),
                    .lapses = stmt.Int64(13),
                    .seen = stmt.Int64(14)};
    // A missing state row reads as zeros and empty strings through COALESCE, so these flags follow
    // the same rules as the counts above. They must be set before state is moved from.
    card.is_new = state.total == 0;
    card.is_due = !state.next_review_at.empty() && state.next_review_at <= now;
    // A state row that holds no check, no showing and no due time is treated like a missing one,
    // and the card goes out without state.
    if (state.total != 0 || state.seen != 0 || !state.next_review_at.empty()) {
      card.state = std::move(state);
    }
    draw.cards.push_back(std::move(card));
  }
  return draw;
}

}  // namespace internal

base::Result<Draw> Store::Draw(uint64_t set_id, int64_t limit) {
  const std::string now = FormatTime(options_.now());
  return WithConnection(
      [&](base::sqlite::Connection& conn) { return internal::DrawIn(conn, set_id, limit, now); });
}

// The updates share one transaction, and an error on one id returns before Commit. An id listed
// twice counts twice: on a fresh item the first pass inserts seen 1 and the second raises it to 2.
base::Status Store::TouchSeen(const std::vector<uint64_t>& item_ids) {
  if (item_ids.empty()) return base::Ok();
  const std::string now = FormatTime(options_.now());
  return WithConnection([&](base::sqlite::Connection& conn) -> base::Status {
    ASSIGN_OR_RETURN(auto tx, conn.Begin(), "vocabulary store: seen");
    for (uint64_t id : item_ids) {
      // A new row takes the column defaults: stability 0, difficulty 5, no
      // due time. first_seen is set once.
      RETURN_IF_ERROR(
          conn.Run("INSERT INTO vocab_state (item_id, seen, first_seen) VALUES (?, 1, ?) "
                   "ON CONFLICT (item_id) DO UPDATE SET seen = vocab_state.seen + 1, "
                   "first_seen = CASE WHEN vocab_state.first_seen = '' THEN excluded.first_seen "
                   "ELSE vocab_state.first_seen END",
                   internal::SqlId(id), now),
          fmt::format("vocabulary store: seen {}", id));
    }
    return tx.Commit();
  });
}

}  // namespace desktop::vocab
