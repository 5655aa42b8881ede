/*
 * Keeps chat sessions in SQLite, one row per message, numbered by seq within its session. Each
 * database operation first goes through Ready, which opens the file if needed and converts the
 * oldest layout, and then locks the connection again for its own statements. Save and
 * AppendMessages write inside a transaction, so a failure part-way leaves the earlier rows as they
 * were. Load reads all rows of a session and then lets the record from LoadCompaction decide which
 * of them are shown.
 */
#include "clients/agent/desktop/internal/chat/history.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/log/log.h"
#include "base/sqlite/database.h"
#include "base/sqlite/error.h"
#include "clients/agent/desktop/internal/chat/rows.h"
#include "engine/transcript/orphans.h"
#include "engine/transcript/schema.h"
#include "engine/transcript/time_text.h"

namespace desktop::chat {

namespace schema = engine::transcript::schema;
using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Database;
using base::sqlite::Statement;
using engine::transcript::FormatTime;
using engine::transcript::ParseTime;

History::History(std::filesystem::path path, HistoryOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

History::~History() = default;

void History::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    // The line is passed as an argument, not as the format, because a session id inside it may
    // contain braces.
    base::log::Warnf("{}", line);
  }
}

Result<std::unique_ptr<Database>> History::OpenFile() {
  ASSIGN_OR_RETURN(auto db, Database::Open(path_, {.busy_timeout = options_.busy_timeout}),
                   "open sqlite");
  auto conn = db->Lock();
  struct Step {
    base::sqlite::Sql sql;
    const char* what;
  };
  // These steps run at every opening, not just for a new file, so each statement has to tolerate
  // tables that already exist. An error returns early and drops the local db, and the next call
  // starts again from the first step.
  for (const Step& step : {
           Step{schema::kCreateSessions, "create sessions table"},
           Step{schema::kCreateMessages, "create messages table"},
           Step{schema::kCreateMessagesIndex, "create messages index"},
           Step{"DROP TABLE IF EXISTS lecture_messages", "drop lecture_messages"},
       }) {
    RETURN_IF_ERROR(conn->Exec(step.sql), step.what);
  }
  // A messages table created before the usage columns existed is left as it is by the create step,
  // so the columns are added separately.
  for (const char* column : schema::kUsageColumns) {
    RETURN_IF_ERROR(conn->AddColumnIfMissing("messages", column, schema::kUsageColumnDeclaration),
                    fmt::format("migrate messages.{}", column));
  }
  RETURN_IF_ERROR(engine::transcript::KeepMessagesWithTheirSessions(*conn),
                  "cleanup orphan messages");
  RETURN_IF_ERROR(conn->Exec(schema::kCreateCompactions), "create compactions table");
  return db;
}

// Concurrent first callers wait on open_mu_ and then find db_ set. The pointer stays usable after
// the mutex is released because db_ is not replaced later. The layout migration runs on every
// call, under the connection lock, which is released on return so that the caller can take it.
Result<Database*> History::Ready() {
  Database* db = nullptr;
  {
    std::lock_guard lock(open_mu_);
    if (!db_) {
      // Kept only once its schema is in place, so a failure is retried whole.
      ASSIGN_OR_RETURN(db_, OpenFile());
    }
    db = db_.get();
  }
  auto conn = db->Lock();
  RETURN_IF_ERROR(internal::MigrateOldestLayout(*conn, options_.now()), "migrate old schema");
  return db;
}

Result<Session> History::Load(std::string_view session_id) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  Session session;
  {
    auto conn = db->Lock();
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT id, title, created_at, updated_at FROM sessions WHERE id = ?"),
        "load scan");
    stmt.Bind(1, session_id);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "load scan");
    // Wrapping NoRows keeps its not-found kind, so a caller can tell an unknown session from a
    // failed read, which is reported as "load scan".
    if (!row) return Fail(Error::Wrap("session not found", base::sqlite::NoRows()));
    session.id = stmt.Text(0);
    session.title = stmt.Text(1);
    session.created_at = ParseTime(stmt.Text(2));
    session.updated_at = ParseTime(stmt.Text(3));
  }
  {
    // The rows are read in seq order, and the compaction step below relies on that to keep the
    // conversation in order. The scope releases the connection before LoadCompaction, which locks
    // it for itself.
    auto conn = db->Lock();
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare(
            "SELECT seq, role, COALESCE(content,''), COALESCE(reasoning_content,''), "
            "COALESCE(tool_calls,''), COALESCE(tool_call_id,''), usage_input, usage_output, "
            "COALESCE(created_at,'') FROM messages WHERE session_id = ? ORDER BY seq ASC"),
        "load messages query");
    stmt.Bind(1, session_id);
    while (true) {
      ASSIGN_OR_RETURN(auto row, stmt.Step(), "load messages query");
      if (!row) break;
      session.messages.push_back(internal::ReadMessage(stmt));
    }
  }
  // A record that is absent or cannot be read leaves the full message list in place; the error is
  // not passed on.
  auto record = LoadCompaction(session_id);
  if (record && record->has_value()) {
    const Compaction& c = **record;
    std::vector<types::Message> visible;
    // Picks the kept rows up to the anchor. With rows 0 to 12, kept_after_seq 10 and prefix [0,1],
    // this pass takes 0 and 1, the summary follows, and the last pass adds 11 and 12. Walking the
    // rows rather than the prefix list keeps seq order and shows a seq listed twice only once. A
    // listed seq above the anchor is skipped here, since the last pass adds it.
    for (types::Message& m : session.messages) {
      if (m.db_seq > c.kept_after_seq) continue;
      for (int64_t kept : c.kept_prefix_seqs) {
        if (kept == m.db_seq) {
          visible.push_back(m);
          break;
        }
      }
    }
    visible.push_back(types::Message{.role = c.summary_role, .content = c.summary});
    for (types::Message& m : session.messages) {
      if (m.db_seq > c.kept_after_seq) visible.push_back(std::move(m));
    }
    session.messages = std::move(visible);
  }
  return session;
}

Status History::Save(Session& session) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  Time now = options_.now();
  // Set before the transaction starts, so the caller's session keeps the new time even if the save
  // fails.
  session.updated_at = now;
  auto conn = db->Lock();
  // Declared after conn, so on an early return tx is destroyed first and can roll back while the
  // connection is still held.
  ASSIGN_OR_RETURN(auto tx, conn->Begin(), "begin transaction");
  // On conflict, created_at is left out of the update: an existing session keeps its stored
  // creation time whatever the caller passes.
  RETURN_IF_ERROR(
      conn->Run(
          "INSERT INTO sessions(id, title, created_at, updated_at) VALUES(?,?,?,?) "
          "ON CONFLICT(id) DO UPDATE SET title=excluded.title, updated_at=excluded.updated_at",
          session.id, session.title, FormatTime(session.created_at),
          FormatTime(session.updated_at)),
      "save session");
  RETURN_IF_ERROR(conn->Run("DELETE FROM messages WHERE session_id = ?", session.id),
                  "delete old messages");
  for (size_t i = 0; i < session.messages.size(); ++i) {
    RETURN_IF_ERROR(internal::InsertMessage(*conn, session.id, session.messages[i],
                                            static_cast<int64_t>(i), now),
                    fmt::format("insert message {}", i));
  }
  return tx.Commit();
}

Status History::AppendMessages(std::string_view session_id,
                               const std::vector<types::Message>& messages) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  // Comes after Ready, so an empty list still opens and migrates the file, but it creates no
  // session row.
  if (messages.empty()) return Ok();
  Time now = options_.now();
  auto conn = db->Lock();
  ASSIGN_OR_RETURN(auto tx, conn->Begin(), "begin tx");
  RETURN_IF_ERROR(
      conn->Run(
          "INSERT OR IGNORE INTO sessions(id, title, created_at, updated_at) VALUES(?, '', ?, ?)",
          session_id, FormatTime(now), FormatTime(now)),
      "ensure session row");
  // An empty session yields -1, so its first message gets seq 0; with a highest seq of 1 the next
  // gets 2. Reading the maximum and inserting under one lock and transaction keeps two appends
  // through this object from choosing the same numbers.
  int64_t max_seq = -1;
  {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT COALESCE(MAX(seq), -1) FROM messages WHERE session_id = ?"),
        "get max seq");
    stmt.Bind(1, session_id);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "get max seq");
    if (!row) return Fail(Error::Wrap("get max seq", base::sqlite::NoRows()));
    max_seq = stmt.Int64(0);
  }
  WarnSize(session_id, max_seq);
  for (size_t i = 0; i < messages.size(); ++i) {
    RETURN_IF_ERROR(internal::InsertMessage(*conn, session_id, messages[i],
                                            max_seq + 1 + static_cast<int64_t>(i), now),
                    fmt::format("insert message {}", i));
  }
  return tx.Commit();
}

// The check uses the highest seq before the new messages are added. emplace reports whether the id
// was new, so test and mark are one step under warned_mu_, which is released before logging.
void History::WarnSize(std::string_view session_id, int64_t max_seq) {
  if (max_seq < kSizeWarningSeq) return;
  {
    std::lock_guard lock(warned_mu_);
    if (!warned_.emplace(session_id).second) return;
  }
  Log(fmt::format(
      "chat: session {} already has {}+ messages — if this keeps growing, a reload/append "
      "duplication loop is writing to it",
      session_id, max_seq + 1));
}

Status History::Rename(std::string_view session_id, std::string_view title) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  auto conn = db->Lock();
  return conn->Run("UPDATE sessions SET title = ? WHERE id = ?", title, session_id);
}

Result<std::optional<Compaction>> History::LoadCompaction(std::string_view session_id) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  auto conn = db->Lock();
  ASSIGN_OR_RETURN(
      auto stmt,
      conn->Prepare(
          "SELECT session_id, summary, summary_role, kept_after_seq, kept_prefix_seqs, created_at "
          "FROM compactions WHERE session_id = ?"),
      "load compaction");
  stmt.Bind(1, session_id);
  ASSIGN_OR_RETURN(auto row, stmt.Step(), "load compaction");
  if (!row) return std::optional<Compaction>();
  Compaction c;
  c.session_id = stmt.Text(0);
  c.summary = stmt.Text(1);
  c.summary_role = stmt.Text(2);
  c.kept_after_seq = stmt.Int64(3);
  c.created_at = ParseTime(stmt.Text(5));
  ASSIGN_OR_RETURN(auto prefix, base::json::Parse(stmt.Text(4)), "parse compaction prefix");
  // A JSON null counts as an empty prefix. Anything else must be an array of integers, and one bad
  // item fails the whole record rather than giving a partial prefix.
  if (!prefix.is_null()) {
    if (!prefix.is_array()) {
      return Fail(Error::Wrap("parse compaction prefix",
                              Error("not a list of integers", base::ErrorKind::kParse)));
    }
    for (const auto& item : prefix.AsArray()) {
      std::optional<int64_t> seq = item.GetInt64();
      if (!seq) {
        return Fail(Error::Wrap("parse compaction prefix",
                                Error("not a list of integers", base::ErrorKind::kParse)));
      }
      c.kept_prefix_seqs.push_back(*seq);
    }
  }
  return std::optional<Compaction>(std::move(c));
}

Status History::StampUsage(std::string_view session_id, int64_t input, int64_t output) {
  ASSIGN_OR_RETURN(Database * db, Ready());
  auto conn = db->Lock();
  int64_t seq = 0;
  {
    ASSIGN_OR_RETURN(
        auto stmt,
        conn->Prepare("SELECT seq FROM messages WHERE session_id = ? AND role = 'assistant' "
                      "ORDER BY seq DESC LIMIT 1"),
        "find turn assistant row");
    stmt.Bind(1, session_id);
    ASSIGN_OR_RETURN(auto row, stmt.Step(), "find turn assistant row");
    if (!row) return Fail(Error::Wrap("find turn assistant row", base::sqlite::NoRows()));
    seq = stmt.Int64(0);
  }
  RETURN_IF_ERROR(
      conn->Run(
          "UPDATE messages SET usage_input = ?, usage_output = ? WHERE session_id = ? AND seq = ?",
          input, output, session_id, seq),
      "stamp usage");
  // The two statements share the lock but no transaction, so another connection to the file could
  // remove the row in between. Zero changed rows is therefore reported as an error.
  if (conn->Changes() == 0) return Fail(base::Errorf("no assistant row at seq {}", seq));
  return Ok();
}

}  // namespace desktop::chat
