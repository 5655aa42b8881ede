/*
 * Gathers a word set, and optionally one graded check of it, into a single Archive value for the
 * report, and keeps the receipt that says a check has been reported. The expected order is
 * ReportedRecord, then Archive, then MarkReported once the record exists. Marking blanks the
 * check's questions, answers and verdicts, so the archive cannot be read from it afterwards.
 * Database work runs inside WithConnection, and ids of 0 are dealt with before a connection is
 * taken.
 */
#include <fmt/core.h>

#include <map>

#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_sql.h"
#include "clients/agent/desktop/internal/vocab/text_rules.h"

namespace desktop::vocab {
namespace {

using base::sqlite::Connection;
using internal::SqlId;

// The stored learning-record id of a check; 0 when it cannot be read.
uint64_t ReportedRecordID(Connection& conn, uint64_t check_id) {
  // The result has two layers: the query can fail, or it can succeed without a value. Both become
  // 0, which is enough because the number is used only in an error message.
  auto id = internal::QueryInt(conn, "SELECT learning_record_id FROM vocab_check WHERE id = ?",
                               SqlId(check_id));
  if (!id || !id->has_value()) return 0;
  return static_cast<uint64_t>(**id);
}

// The graded results of a submitted check of the set, in question order.
// Ungraded recall questions are left out.
base::Result<ArchiveCheck> ReadCheck(Connection& conn, uint64_t set_id, uint64_t check_id) {
  const auto not_found = [check_id] {
    return base::Fail(fmt::format("vocabulary check {} does not exist on this machine", check_id),
                      base::ErrorKind::kNotFound);
  };
  // An id too large for the database gets the same answer as a missing one, before SqlId is
  // applied to it.
  if (!internal::FitsSql(check_id)) return not_found();
  uint64_t owner = 0;
  std::string status, questions_json, verdicts_json;
  {
    // The block copies the columns out and ends the statement before ReportedRecordID may run
    // another query on the same connection.
    auto stmt =
        conn.Prepare("SELECT set_id, status, questions, verdicts FROM vocab_check WHERE id = ?");
    if (!stmt) return not_found();
    stmt->BindAll(SqlId(check_id));
    auto row = stmt->Step();
    if (!row.has_value() || !row.value()) return not_found();
    owner = static_cast<uint64_t>(stmt->Int64(0));
    status = stmt->Text(1);
    questions_json = stmt->Text(2);
    verdicts_json = stmt->Text(3);
  }
  // Ownership is tested before status, so a check from another set is refused for that reason
  // whatever state it is in.
  if (owner != set_id) {
    return base::Fail(
        fmt::format("vocabulary check {} belongs to batch {}, not {}", check_id, owner, set_id));
  }
  if (status == "open") {
    return base::Fail(fmt::format(
        "vocabulary check {} has not been submitted yet — mark it before reporting", check_id));
  }
  // This has to return before the parsing below, because a reported check has empty questions and
  // verdicts.
  if (status == "reported") {
    return base::Fail(fmt::format("vocabulary check {} was already reported as learning record {}",
                                  check_id, ReportedRecordID(conn, check_id)));
  }
  ASSIGN_OR_RETURN(auto questions, ParseQuestions(questions_json),
                   "vocabulary store: decode check questions");
  ASSIGN_OR_RETURN(auto results, ParseItemResults(verdicts_json),
                   "vocabulary store: decode check verdicts");
  // The map points into results, which must stay unchanged while the map is in use. If two results
  // share an idx, the later one wins.
  std::map<int64_t, const ItemResult*> by_idx;
  for (const ItemResult& r : results) by_idx[r.idx] = &r;

  ArchiveCheck check{.check_id = check_id};
  for (const Question& q : questions) {
    const auto found = by_idx.find(q.idx);
    // Drops questions that have no result at all as well as those whose result carries no grade.
    if (found == by_idx.end() || !found->second->is_correct.has_value()) continue;
    const ItemResult& r = *found->second;
    // Points matter only when the answer is not fully correct: not correct with 1 point awarded is
    // "partial", not correct with 0 is "wrong", and correct is "correct" whatever was awarded.
    const char* verdict = *r.is_correct ? "correct" : r.awarded > 0 ? "partial" : "wrong";
    check.results.push_back(ArchiveResult{.word = q.word,
                                          .meaning = q.meaning,
                                          .mode = ArchiveMode(q.type),
                                          .answer = r.student_answer,
                                          .verdict = verdict,
                                          .awarded = r.awarded,
                                          .score = q.score,
                                          .comment = r.comment});
  }
  return check;
}

}  // namespace

// Turns a stored question type into the mode name used in the archive. A type outside the three
// known ones is passed on in lower case instead of being refused.
std::string ArchiveMode(std::string_view type) {
  if (type == kFillBlank) return "spell";
  if (type == kShortAnswer) return "recall";
  if (type == kSingleChoice) return "choice";
  return ToLower(type);
}

base::Result<Archive> Store::Archive(uint64_t set_id, uint64_t check_id) {
  if (set_id == 0) return base::Fail("setId is required");
  // Taken once, so all the words are measured against the same moment.
  const std::string now = FormatTime(options_.now());
  // The vocab:: prefix is needed inside this body, where plain Archive means the member function
  // and not the type.
  return WithConnection([&](Connection& conn) -> base::Result<vocab::Archive> {
    const auto not_found = [set_id] {
      return base::Fail(fmt::format("vocabulary set {} does not exist on this machine", set_id),
                        base::ErrorKind::kNotFound);
    };
    if (!internal::FitsSql(set_id)) return not_found();
    vocab::Archive archive;
    {
      auto stmt = conn.Prepare(
          "SELECT title, chapter_id, syllabus_id, lang, source_ref FROM vocab_set WHERE id = ?");
      if (!stmt) return not_found();
      stmt->BindAll(SqlId(set_id));
      auto row = stmt->Step();
      if (!row.has_value() || !row.value()) return not_found();
      archive.set_title = stmt->Text(0);
      archive.chapter_id = static_cast<uint64_t>(stmt->Int64(1));
      archive.syllabus_id = static_cast<uint64_t>(stmt->Int64(2));
      archive.lang = stmt->Text(3);
      archive.source_ref = stmt->Text(4);
    }
    {
      // A word that has not been dealt has no state row. The left join keeps it in the archive,
      // and COALESCE turns its missing values into 0 or an empty text. Words with equal ord fall
      // back to id order, so the sequence is stable.
      ASSIGN_OR_RETURN(
          auto stmt,
          conn.Prepare(
              "SELECT i.word, i.meaning, i.example, COALESCE(s.seen, 0), COALESCE(s.stability, 0), "
              "COALESCE(s.next_review, ''), COALESCE(s.correct, 0), COALESCE(s.total, 0), "
              "COALESCE(s.lapses, 0) "
              "FROM vocab_item i LEFT JOIN vocab_state s ON s.item_id = i.id "
              "WHERE i.set_id = ? ORDER BY i.ord, i.id"),
          "vocabulary store: archive words");
      stmt.BindAll(SqlId(set_id));
      while (true) {
        ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: archive words");
        if (!row) break;
        ArchiveWord w{.word = stmt.Text(0),
                      .meaning = stmt.Text(1),
                      .example = stmt.Text(2),
                      .seen = stmt.Int64(3),
                      .stability = stmt.Double(4),
                      .next_review_at = stmt.Text(5),
                      .correct = stmt.Int64(6),
                      .total = stmt.Int64(7),
                      .lapses = stmt.Int64(8)};
        // New means without any counted answer: a word seen twice but with total 0 is still new.
        if (w.total == 0) ++archive.new_count;
        // Times are compared as text, which works only while stored times share FormatTime's
        // format and that format sorts by time. A review due exactly now counts as due; an empty
        // time means none is planned.
        if (!w.next_review_at.empty() && w.next_review_at <= now) ++archive.due_count;
        // Must come after the two counts, since the move may leave w's strings empty.
        archive.words.push_back(std::move(w));
      }
    }
    // Read last, so a missing set is reported before any problem with the check.
    if (check_id != 0) {
      ASSIGN_OR_RETURN(ArchiveCheck check, ReadCheck(conn, set_id, check_id));
      archive.check = std::move(check);
    }
    return archive;
  });
}

base::Result<ReportedStatus> Store::ReportedRecord(uint64_t check_id) {
  // An id that cannot name a row yields an empty status and no error, as does an unknown id below.
  // The caller then goes on to Archive, which words the refusal.
  if (check_id == 0 || !internal::FitsSql(check_id)) return ReportedStatus{};
  return WithConnection([&](Connection& conn) -> base::Result<ReportedStatus> {
    ASSIGN_OR_RETURN(
        auto stmt, conn.Prepare("SELECT status, learning_record_id FROM vocab_check WHERE id = ?"),
        "vocabulary store: read check status");
    stmt.BindAll(SqlId(check_id));
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "vocabulary store: read check status");
    if (!row) return ReportedStatus{};
    // record_id is filled from the column whatever the status is, so callers must look at reported
    // first.
    return ReportedStatus{.record_id = static_cast<uint64_t>(stmt.Int64(1)),
                          .reported = stmt.Text(0) == "reported"};
  });
}

// Call this only once the archive has been read and the record exists, because it erases the
// check's contents for good.
base::Status Store::MarkReported(uint64_t check_id, uint64_t record_id) {
  if (check_id == 0) return base::Fail("checkId is required");
  const auto not_found = [check_id] {
    return base::Fail(fmt::format("vocabulary check {} does not exist on this machine", check_id),
                      base::ErrorKind::kNotFound);
  };
  if (!internal::FitsSql(check_id)) return not_found();
  return WithConnection([&](Connection& conn) -> base::Status {
    auto marked = conn.Run(
        "UPDATE vocab_check SET status = 'reported', learning_record_id = ?, questions = '', "
        "answers = '', verdicts = '' WHERE id = ?",
        SqlId(record_id), SqlId(check_id));
    if (!marked)
      return base::Fail(
          base::Error::Wrap("vocabulary store: mark reported", std::move(marked).error()));
    // SQLite counts each row the UPDATE matched, even when its values stay the same, so 0 can only
    // mean that no check has this id.
    if (conn.Changes() == 0) return not_found();
    return base::Ok();
  });
}

}  // namespace desktop::vocab
