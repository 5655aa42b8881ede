// The message rows: appending, loading, pages, compaction records and
// corrections.
#include <algorithm>
#include <climits>
#include <unordered_set>

#include "base/sqlite/database.h"
#include "base/sqlite/error.h"
#include "engine/transcript/errors.h"
#include "engine/transcript/prefix_seqs.h"
#include "engine/transcript/store.h"
#include "engine/transcript/time_text.h"
#include "engine/transcript/tool_calls.h"

namespace engine::transcript {

using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Statement;
using types::Message;

namespace {

// The row condition of a session's visible messages, as parameters of the
// queries below: "seq > kept_after OR seq IN kept_prefix". Without a record
// every row qualifies.
struct RowCondition {
  // INT64_MIN lets every seq numbered by Append pass the first half of the condition, and the
  // empty JSON array adds nothing through the second half.
  int64_t kept_after = INT64_MIN;
  std::string prefix_json = "[]";
};

RowCondition ConditionOf(const std::optional<Compaction>& record) {
  RowCondition cond;
  if (record) {
    cond.kept_after = record->kept_after_seq;
    // Passed as JSON text so that one bound parameter can hold a list of any length, which
    // json_each unpacks inside the query.
    cond.prefix_json = EncodePrefixSeqs(record->kept_prefix_seqs);
  }
  return cond;
}

Message SummaryMessage(const Compaction& record) {
  Message summary;
  summary.role = record.summary_role;
  summary.content = record.summary;
  summary.timestamp = record.created_at;
  return summary;
}

// Reads rows of (seq, role, content, reasoning_content, tool_calls,
// tool_call_id, created_at); returns the error that ended the reading.
Status ScanMessages(Statement& stmt, LoadedMessages& out) {
  // The columns are read by position, so each query that feeds this must select them in the order
  // given above. Rows are added to what is already in out, and those read before an error stay
  // there.
  while (true) {
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) return Ok();
    Message msg;
    msg.role = stmt.Text(1);
    msg.content = stmt.Text(2);
    msg.reasoning_content = stmt.Text(3);
    msg.tool_calls = DecodeToolCalls(stmt.Text(4));
    msg.tool_call_id = stmt.Text(5);
    msg.timestamp = ParseTime(stmt.Text(6));
    // Both vectors grow together: seqs[i] belongs to messages[i], and every caller that moves or
    // inserts entries must keep it so.
    out.seqs.push_back(stmt.Int64(0));
    out.messages.push_back(std::move(msg));
  }
}

}  // namespace

// Writes the messages as one unit: Commit is reached only after the last insert, so an error at
// any message commits none of them. An empty span returns before a transaction or a session row is
// made.
Status Store::Append(std::string_view session_id, std::span<const Message> messages) {
  if (messages.empty()) return Ok();
  auto conn = db_->Lock();
  ASSIGN_OR_RETURN(auto tx, conn->Begin(), "transcript: begin");
  // One time for the whole batch, used for a new session row and for each message that has no
  // timestamp of its own.
  std::string now = FormatTime(Now());
  RETURN_IF_ERROR(
      conn->Run("INSERT INTO sessions(id, title, created_at, updated_at) VALUES (?, '', ?, ?) "
                "ON CONFLICT(id) DO NOTHING",
                session_id, now, now),
      "transcript: ensure session");

  // MAX over no rows is NULL, which COALESCE turns into -1, so the first message of a session gets
  // seq 0. With a highest seq of 4, three new messages get 5, 6 and 7. Counting from 0 also keeps
  // clear of -1, the mark of the summary.
  int64_t highest = -1;
  {
    // The block limits the statement's life, so it is gone before the inserts start.
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT COALESCE(MAX(seq), -1) FROM messages WHERE session_id = ?"),
        "transcript: max seq");
    stmt.Bind(1, session_id);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "transcript: max seq");
    if (row) highest = stmt.Int64(0);
  }

  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& msg = messages[i];
    // The lambda gives the macros inside it something to return from, so that a failure of either
    // step also gets the index of the message as context.
    RETURN_IF_ERROR(
        [&]() -> Status {
          ASSIGN_OR_RETURN(auto calls, EncodeToolCalls(msg.tool_calls),
                           "transcript: marshal tool calls");
          std::string created = msg.timestamp == types::kZeroTime ? now : FormatTime(msg.timestamp);
          // Usage starts at 0 and is filled in later by StampUsage. ContextUsage passes over rows
          // where both counts are still 0.
          RETURN_IF_ERROR(
              conn->Run(
                  "INSERT INTO messages(session_id, role, content, reasoning_content, tool_calls, "
                  "tool_call_id, seq, usage_input, usage_output, created_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?)",
                  session_id, msg.role, msg.content, msg.reasoning_content, calls, msg.tool_call_id,
                  highest + 1 + static_cast<int64_t>(i), created),
              "transcript: insert message");
          return Ok();
        }(),
        fmt::format("transcript: insert {}", i));
  }
  return tx.Commit();
}

// Works on a connection the caller has already locked, so the record and the rows that depend on
// it can be read under one lock. A session without a record gives an empty optional, not an error.
Result<std::optional<Compaction>> Store::LoadCompactionOn(Connection& conn,
                                                          std::string_view session_id) {
  ASSIGN_OR_RETURN(
      auto stmt,
      conn.Prepare("SELECT summary, summary_role, kept_after_seq, kept_prefix_seqs, created_at "
                   "FROM compactions WHERE session_id = ?"),
      "transcript: load compaction");
  stmt.Bind(1, session_id);
  ASSIGN_OR_RETURN(auto row, stmt.Step(), "transcript: load compaction");
  if (!row) return std::optional<Compaction>();
  Compaction record;
  record.session_id = std::string(session_id);
  record.summary = stmt.Text(0);
  record.summary_role = stmt.Text(1);
  record.kept_after_seq = stmt.Int64(2);
  // An unreadable list fails the load. Treating it as empty would silently drop the kept front
  // rows from the conversation.
  ASSIGN_OR_RETURN(auto prefix, DecodePrefixSeqs(stmt.Text(3)), "transcript: parse prefix");
  record.kept_prefix_seqs = std::move(prefix);
  record.created_at = ParseTime(stmt.Text(4));
  return std::optional<Compaction>(std::move(record));
}

// Builds the visible conversation from all rows of the session. With rows 0 to 9, kept_after_seq 6
// and kept prefix 0 and 1, the result is 0, 1, the summary, 7, 8, 9. Rows 2 to 6 are left out but
// remain in the table. Without a record all rows are returned as read.
Result<LoadedMessages> Store::LoadWithSeqsOn(Connection& conn, std::string_view session_id) {
  LoadedMessages rows;
  {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn.Prepare(
            "SELECT seq, role, content, reasoning_content, tool_calls, tool_call_id, created_at "
            "FROM messages WHERE session_id = ? ORDER BY seq ASC"),
        "transcript: load");
    stmt.Bind(1, session_id);
    RETURN_IF_ERROR(ScanMessages(stmt, rows));
  }
  ASSIGN_OR_RETURN(std::optional<Compaction> record, LoadCompactionOn(conn, session_id));
  if (!record) return rows;

  // Front rows, the summary, then the recent rows.
  std::unordered_set<int64_t> prefix(record->kept_prefix_seqs.begin(),
                                     record->kept_prefix_seqs.end());
  LoadedMessages front, recent;
  for (size_t i = 0; i < rows.messages.size(); ++i) {
    int64_t seq = rows.seqs[i];
    // The anchor is tested first, so a row after it counts as recent even if the prefix lists it
    // too, and no row appears twice.
    LoadedMessages* into = seq > record->kept_after_seq ? &recent
                           : prefix.contains(seq)       ? &front
                                                        : nullptr;
    if (into == nullptr) continue;
    into->messages.push_back(std::move(rows.messages[i]));
    into->seqs.push_back(seq);
  }
  // Added even when no front row was kept, in which case the conversation begins with the summary.
  front.messages.push_back(SummaryMessage(*record));
  front.seqs.push_back(-1);
  std::move(recent.messages.begin(), recent.messages.end(), std::back_inserter(front.messages));
  front.seqs.insert(front.seqs.end(), recent.seqs.begin(), recent.seqs.end());
  return front;
}

Result<LoadedMessages> Store::LoadWithSeqs(std::string_view session_id) {
  // Taken before db_ is tested and held until the return, so the test and the use of db_ fall
  // under the same lock.
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  return LoadWithSeqsOn(*conn, session_id);
}

Result<std::vector<Message>> Store::Load(std::string_view session_id) {
  ASSIGN_OR_RETURN(LoadedMessages loaded, LoadWithSeqs(session_id));
  // The explicit move is needed because a member of a local variable would otherwise be copied on
  // return.
  return std::move(loaded.messages);
}

// Counts what LoadWithSeqsOn would return, without reading the messages. With two kept prefix rows
// and three recent rows the query gives 5 and the result is 6.
Result<int64_t> Store::CountOn(Connection& conn, std::string_view session_id,
                               const std::optional<Compaction>& record) {
  const char* context = record ? "transcript: count rebuilt" : "transcript: count";
  RowCondition cond = ConditionOf(record);
  ASSIGN_OR_RETURN(
      auto stmt,
      conn.Prepare("SELECT COUNT(*) FROM messages "
                   "WHERE session_id = ? AND (seq > ? OR seq IN (SELECT value FROM json_each(?)))"),
      context);
  stmt.BindAll(session_id, cond.kept_after, cond.prefix_json);
  ASSIGN_OR_RETURN(auto row, stmt.Step(), context);
  int64_t count = row ? stmt.Int64(0) : 0;
  return record ? count + 1 : count;  // the summary counts as one message
}

Result<int64_t> Store::Count(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  ASSIGN_OR_RETURN(std::optional<Compaction> record, LoadCompactionOn(*conn, session_id));
  return CountOn(*conn, session_id, record);
}

// Returns the newest visible rows below before_seq, oldest first. While has_more is true, passing
// earliest_seq as the next before_seq continues with older rows. The summary appears on the page
// that reaches the oldest visible row, and the pages before it leave it out.
Result<Page> Store::LoadPage(std::string_view session_id, int page_size, int64_t before_seq) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  ASSIGN_OR_RETURN(std::optional<Compaction> record, LoadCompactionOn(*conn, session_id));
  // A size of 0 or less becomes 500, and 5000 becomes 2000.
  if (page_size < 1) page_size = 500;
  if (page_size > 2000) page_size = 2000;
  RowCondition cond = ConditionOf(record);
  // Zero and negative values mean "from the newest row". Seq 0 is not needed as a limit, since
  // rows are numbered from 0 and none lies below it.
  int64_t below = before_seq > 0 ? before_seq : INT64_MAX;

  LoadedMessages rows;
  {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare(
            "SELECT seq, role, content, reasoning_content, tool_calls, tool_call_id, created_at "
            "FROM messages WHERE session_id = ? AND seq < ? "
            "AND (seq > ? OR seq IN (SELECT value FROM json_each(?))) "
            "ORDER BY seq DESC LIMIT ?"),
        "transcript: page query");
    stmt.BindAll(session_id, below, cond.kept_after, cond.prefix_json, page_size);
    RETURN_IF_ERROR(ScanMessages(stmt, rows));
  }
  // The query runs backwards so that LIMIT keeps the newest rows. Turning them round restores
  // reading order and puts the oldest seq at the front, on which the steps below rely.
  std::reverse(rows.messages.begin(), rows.messages.end());
  std::reverse(rows.seqs.begin(), rows.seqs.end());

  // Only a full page can have older rows behind it.
  bool has_more = false;
  if (rows.seqs.size() == static_cast<size_t>(page_size)) {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT EXISTS (SELECT 1 FROM messages WHERE session_id = ? AND seq < ? "
                      "AND (seq > ? OR seq IN (SELECT value FROM json_each(?))))"),
        "transcript: older-rows check");
    // Uses the same visibility condition as the page, so rows hidden by the compaction do not
    // count as older ones.
    stmt.BindAll(session_id, rows.seqs.front(), cond.kept_after, cond.prefix_json);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "transcript: older-rows check");
    has_more = row && stmt.Int64(0) != 0;
  }

  // The summary stands between the kept prefix rows and the recent rows. A
  // page that ends inside the prefix takes the rest of it too, so the summary
  // is never put between two prefix rows that fell on different pages.
  if (record && has_more && rows.seqs.front() <= record->kept_after_seq) {
    // With kept prefix 0, 1, 2, anchor 9, recent rows 10 to 12 and a page size of 4, the query
    // gives 2, 10, 11, 12. This step puts 0 and 1 in front, so the page holds six rows before the
    // summary is added. A page can therefore be longer than page_size.
    LoadedMessages rest;
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare(
            "SELECT seq, role, content, reasoning_content, tool_calls, tool_call_id, created_at "
            "FROM messages WHERE session_id = ? AND seq < ? "
            "AND seq IN (SELECT value FROM json_each(?)) ORDER BY seq ASC"),
        "transcript: page query");
    // The front row is at or before the anchor here, so older rows can be visible only through the
    // prefix list and the anchor need not be tested.
    stmt.BindAll(session_id, rows.seqs.front(), cond.prefix_json);
    RETURN_IF_ERROR(ScanMessages(stmt, rest));
    rows.messages.insert(rows.messages.begin(), std::make_move_iterator(rest.messages.begin()),
                         std::make_move_iterator(rest.messages.end()));
    rows.seqs.insert(rows.seqs.begin(), rest.seqs.begin(), rest.seqs.end());
    has_more = false;
  }

  // The page that reaches the oldest visible row shows the summary after the
  // kept prefix rows, which are the oldest rows of that page.
  if (record && !has_more) {
    // Ends up as the number of leading rows at or before the anchor. In the example above that is
    // 3, so the summary goes between 2 and 10. Without prefix rows it stays 0 and the summary
    // comes first.
    size_t at = 0;
    while (at < rows.seqs.size() && rows.seqs[at] <= record->kept_after_seq) ++at;
    rows.messages.insert(rows.messages.begin() + static_cast<ptrdiff_t>(at),
                         SummaryMessage(*record));
    rows.seqs.insert(rows.seqs.begin() + static_cast<ptrdiff_t>(at), -1);
  }

  Page page;
  // Also -1 when the summary is the first entry. This happens only on a page with has_more false,
  // so the value is not needed for going on.
  page.earliest_seq = rows.seqs.empty() ? -1 : rows.seqs.front();
  page.has_more = has_more;
  auto total = CountOn(*conn, session_id, record);
  // The total is extra information: if counting fails, the page is still returned, with -1 in its
  // place.
  page.total_count = total ? *total : -1;
  page.messages = std::move(rows.messages);
  return page;
}

// Keeps one record per session. With a stored anchor of 20, saving 15 changes nothing and still
// returns Ok, while saving 20 or more replaces every field. The rows themselves are not touched:
// the record only changes which of them are visible.
Status Store::SaveCompaction(const Compaction& record) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  std::string prefix = EncodePrefixSeqs(record.kept_prefix_seqs);
  // A missing time is replaced because ContextUsage compares created_at with the times of the rows
  // and takes the zero time to mean that there was no compaction.
  Time created = record.created_at == types::kZeroTime ? Now() : record.created_at;
  auto conn = db_->Lock();
  // An older anchor never replaces a later one.
  RETURN_IF_ERROR(
      conn->Run("INSERT INTO compactions(session_id, summary, summary_role, kept_after_seq, "
                "kept_prefix_seqs, created_at) VALUES (?, ?, ?, ?, ?, ?) "
                "ON CONFLICT(session_id) DO UPDATE SET summary = excluded.summary, "
                "summary_role = excluded.summary_role, kept_after_seq = excluded.kept_after_seq, "
                "kept_prefix_seqs = excluded.kept_prefix_seqs, created_at = excluded.created_at "
                "WHERE excluded.kept_after_seq >= compactions.kept_after_seq",
                record.session_id, record.summary, record.summary_role, record.kept_after_seq,
                prefix, FormatTime(created)),
      "transcript: save compaction");
  return Ok();
}

Result<std::optional<Compaction>> Store::LoadCompaction(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  return LoadCompactionOn(*conn, session_id);
}

// Puts the counts on the session's newest assistant row, overwriting earlier ones, where
// ContextUsage finds them. The row must already have been appended: without an assistant row the
// call fails with NoRows. The connection stays locked from the search to the update.
Status Store::StampUsage(std::string_view session_id, int64_t input, int64_t output) {
  auto conn = db_->Lock();
  int64_t seq = 0;
  {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT seq FROM messages WHERE session_id = ? AND role = 'assistant' "
                      "ORDER BY seq DESC LIMIT 1"),
        "transcript: find turn assistant row");
    stmt.Bind(1, session_id);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "transcript: find turn assistant row");
    if (!row)
      return Fail(Error::Wrap("transcript: find turn assistant row", base::sqlite::NoRows()));
    seq = stmt.Int64(0);
  }
  RETURN_IF_ERROR(
      conn->Run(
          "UPDATE messages SET usage_input = ?, usage_output = ? WHERE session_id = ? AND seq = ?",
          input, output, session_id, seq),
      "transcript: stamp usage");
  if (conn->Changes() == 0)
    return Fail(base::Errorf("transcript: no assistant row at seq {}", seq));
  return Ok();
}

// Finds the seq of a message from its role and exact text. Of several equal messages the newest
// wins: matches at 3 and 8 give 8. Rows hidden by a compaction are searched too. A closed store, a
// failed query and no match all give nullopt, so the caller cannot tell them apart.
std::optional<int64_t> Store::ResolveSeq(std::string_view session_id, std::string_view role,
                                         std::string_view content) {
  std::shared_lock life(life_mu_);
  if (!db_) return std::nullopt;
  auto conn = db_->Lock();
  auto stmt = conn->Prepare(
      "SELECT MAX(seq) FROM messages WHERE session_id = ? AND role = ? AND content = ?");
  if (!stmt) return std::nullopt;
  stmt->BindAll(session_id, role, content);
  auto row = stmt->Step();
  // MAX without GROUP BY returns a row even when nothing matches, so "not found" shows as NULL and
  // not as a missing row.
  if (!row.has_value() || !*row || stmt->IsNull(0)) return std::nullopt;
  return stmt->Int64(0);
}

// Replaces only the text; role, tool calls, usage and time stay as they were. The summary cannot
// be changed this way, since its seq of -1 belongs to no row.
Status Store::UpdateMessage(std::string_view session_id, int64_t seq, std::string_view content) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  RETURN_IF_ERROR(conn->Run("UPDATE messages SET content = ? WHERE session_id = ? AND seq = ?",
                            content, session_id, seq),
                  "transcript: update message");
  // SQLite counts every row the WHERE clause matched, even if the new text equals the old, so 0
  // means that the row does not exist.
  if (conn->Changes() == 0) {
    return Fail(Error(fmt::format("transcript: no row for session {} seq {}", session_id, seq),
                      base::ErrorKind::kNotFound));
  }
  return Ok();
}

}  // namespace engine::transcript
