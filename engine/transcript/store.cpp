/*
 * Opens the chat-history database, brings its tables up to date and serves the session-level
 * calls. Those calls hold life_mu_ shared, check that db_ is still there and then lock the
 * connection. Delete differs: it hands its work to the same writer that flushes pending messages
 * and waits for the result. Close stops the writer first, then takes life_mu_ exclusively and
 * releases db_, after which the calls report StoreClosed.
 */
#include "engine/transcript/store.h"

#include <array>
#include <future>
#include <random>

#include "base/crypto/random.h"
#include "base/log/log.h"
#include "base/sqlite/database.h"
#include "base/sqlite/error.h"
#include "base/sqlite/writer.h"
#include "base/text/quote.h"
#include "engine/transcript/errors.h"
#include "engine/transcript/orphans.h"
#include "engine/transcript/schema.h"
#include "engine/transcript/session_id.h"
#include "engine/transcript/time_text.h"

namespace engine::transcript {

using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Database;
using base::sqlite::Statement;

namespace {

// A year of history is tens of megabytes, read mostly once per page of a
// conversation or per listing: the cache keeps what a listing walks twice
// (the index's upper levels), not the whole default of 2 MiB.
constexpr int kPageCacheKib = 512;

bool SystemRandomBytes(std::span<uint8_t> out) {
  return base::crypto::SystemRandom(out).has_value();
}

void LogWarning(std::string_view message, std::string_view session, const Error& error) {
  base::log::Warnf("{} session={} err={}", message, base::text::Quote(session),
                   base::text::Quote(error.message()));
}

}  // namespace

Store::Store(std::unique_ptr<Database> db, StoreOptions options)
    : options_(std::move(options)), db_(std::move(db)) {}

Store::~Store() {
  // Owners who want the writer's last failure call Close themselves first.
  Close().IgnoreError();
}

Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& path,
                                           StoreOptions options) {
  ASSIGN_OR_RETURN(
      auto db,
      Database::Open(path, {.busy_timeout = options.busy_timeout, .page_cache_kib = kPageCacheKib}),
      "transcript: open");
  {
    // The schema work runs before the writer exists, so no queued write can reach a file without
    // its tables. The scope ends the lock before the database moves into the store.
    auto conn = db->Lock();
    RETURN_IF_ERROR(conn->Ping(), "transcript: ping");
    RETURN_IF_ERROR(Init(*conn));
  }
  // Callbacks the caller left empty get their defaults before the options are moved, so later code
  // calls them without a check.
  if (!options.random_bytes) options.random_bytes = SystemRandomBytes;
  if (!options.warn) options.warn = LogWarning;
  std::unique_ptr<Store> store(new Store(std::move(db), std::move(options)));
  // The writer's callback needs the finished store, so the writer is created after it. The plain
  // pointer stays valid when the unique_ptr is returned, because the object itself does not move.
  Store* raw = store.get();
  store->writer_ = std::make_unique<base::sqlite::Writer>(
      [raw] { return raw->FlushPending(); },
      base::sqlite::Writer::Options{.capacity = raw->options_.queue_capacity,
                                    .flush_interval = raw->options_.flush_interval});
  return store;
}

// The order matters: the usage columns need the messages table, and the orphan sweep and its
// triggers need both messages and sessions. Each step can run again on a file that is already up
// to date.
Status Store::Init(Connection& conn) {
  for (base::sqlite::Sql statement : {schema::kCreateSessions, schema::kCreateMessages,
                                      schema::kCreateMessagesIndex, schema::kCreateCompactions}) {
    RETURN_IF_ERROR(conn.Exec(statement), "transcript: schema");
  }
  for (const char* column : schema::kUsageColumns) {
    RETURN_IF_ERROR(conn.AddColumnIfMissing("messages", column, schema::kUsageColumnDeclaration),
                    fmt::format("transcript: migrate {}", column));
  }
  RETURN_IF_ERROR(KeepMessagesWithTheirSessions(conn), "transcript");
  return Ok();
}

std::string Store::NewSessionId(Time now) const {
  std::array<uint8_t, 4> random{};
  if (!options_.random_bytes(random)) {
    // The id only has to be unique among this user's sessions, and the
    // nanoseconds already almost are: any source will do here.
    std::random_device device;
    for (uint8_t& b : random) b = static_cast<uint8_t>(device());
  }
  return MakeSessionId(now, random);
}

void Store::Warn(std::string_view message, std::string_view session, const Error& error) const {
  options_.warn(message, session, error);
}

// One reading of the clock serves the id and both times. Nothing is stored until Create is called
// with the result.
SessionMeta Store::NewSession(std::string title) {
  Time now = Now();
  return SessionMeta{NewSessionId(now), std::move(title), now, now};
}

// An id that already exists gets the new title and updated_at but keeps its original created_at.
Status Store::Create(const SessionMeta& meta) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  RETURN_IF_ERROR(
      conn->Run(
          "INSERT INTO sessions(id, title, created_at, updated_at) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at",
          meta.id, meta.title, FormatTime(meta.created_at), FormatTime(meta.updated_at)),
      "transcript: create session");
  return Ok();
}

Result<SessionMeta> Store::LoadMeta(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  ASSIGN_OR_RETURN(
      auto stmt,
      conn->Prepare("SELECT id, title, created_at, updated_at FROM sessions WHERE id = ?"),
      "transcript: load meta");
  stmt.Bind(1, session_id);
  ASSIGN_OR_RETURN(auto row, stmt.Step(), "transcript: load meta");
  // No row is reported as kNotFound, so a caller can tell an unknown session from a failed query.
  if (!row) {
    return Fail(Error(fmt::format("transcript: session {} not found", session_id),
                      base::ErrorKind::kNotFound));
  }
  return SessionMeta{stmt.Text(0), stmt.Text(1), ParseTime(stmt.Text(2)), ParseTime(stmt.Text(3))};
}

// Sessions without any message are left out. Errors travel inside the list: if a step fails
// midway, the sessions read so far are returned along with the error.
SessionList Store::List() {
  SessionList list;
  std::shared_lock life(life_mu_);
  if (!db_) {
    list.error = StoreClosed();
    return list;
  }
  auto conn = db_->Lock();
  // updated_at is compared as stored text.
  auto stmt = conn->Prepare(
      "SELECT id, title, created_at, updated_at FROM sessions s "
      "WHERE EXISTS (SELECT 1 FROM messages m WHERE m.session_id = s.id) "
      "ORDER BY updated_at DESC");
  if (!stmt) {
    list.error = Error::Wrap("transcript: list", stmt.error());
    return list;
  }
  while (true) {
    auto row = stmt->Step();
    // Two levels: no value means the step failed, while a value of false means the rows have
    // ended.
    if (!row.has_value()) {
      list.error = row.error();
      break;
    }
    if (!*row) break;
    list.sessions.push_back(SessionMeta{stmt->Text(0), stmt->Text(1), ParseTime(stmt->Text(2)),
                                        ParseTime(stmt->Text(3))});
  }
  return list;
}

// Renaming also sets updated_at, which List sorts by, so it counts as activity in the session.
Status Store::Rename(std::string_view session_id, std::string_view title) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  RETURN_IF_ERROR(conn->Run("UPDATE sessions SET title = ?, updated_at = ? WHERE id = ?", title,
                            FormatTime(Now()), session_id),
                  "transcript: rename");
  return Ok();
}

Status Store::Delete(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  // The delete runs on the writer, behind every write queued before it, so
  // those writes are either already stored (and deleted here) or still
  // pending (and dropped): none of them can recreate the session afterwards.
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> result = done->get_future();
  Status posted = writer_->Post([this, id = std::string(session_id), done] {
    // The outcome goes to the waiting caller through the promise. The task itself reports Ok, so a
    // failed delete is not taken for a failed write of the queue.
    done->set_value(DeleteNow(id));
    return Ok();
  });
  // A task that was refused never sets the promise, so waiting on the result here would block
  // forever.
  if (!posted) return Fail(StoreClosed());
  return result.get();
}

// Runs on the writer. pending_count_ counts messages, not segments: dropping segments of 3 and 2
// messages lowers it by 5.
Status Store::DeleteNow(std::string_view session_id) {
  size_t dropped = 0;
  std::erase_if(segments_, [&](const Segment& segment) {
    if (segment.session_id != session_id) return false;
    dropped += segment.messages.size();
    return true;
  });
  pending_count_ -= dropped;

  auto conn = db_->Lock();
  ASSIGN_OR_RETURN(auto tx, conn->Begin(), "transcript: begin");
  // Messages are deleted explicitly, so this works on files and connections where no foreign key
  // cascades.
  RETURN_IF_ERROR(conn->Run("DELETE FROM messages WHERE session_id = ?", session_id),
                  "transcript: delete messages");
  RETURN_IF_ERROR(conn->Run("DELETE FROM sessions WHERE id = ?", session_id),
                  "transcript: delete session");
  // The compactions table has no foreign key to sessions, so its row has to be removed here. Left
  // behind, it would apply to a later session with the same id.
  RETURN_IF_ERROR(conn->Run("DELETE FROM compactions WHERE session_id = ?", session_id),
                  "transcript: delete compaction");
  RETURN_IF_ERROR(tx.Commit(), "transcript: commit");
  return Ok();
}

// Returns the writer's status, not that of releasing the file. The destructor calls this again
// after an explicit Close; resetting an empty db_ then does nothing.
Status Store::Close() {
  // The writer stores everything queued before it stops; only then is the
  // file released.
  Status flushed = writer_ ? writer_->Close() : Ok();
  // Waits for calls that still hold life_mu_ shared, so the database is not released while one of
  // them is using it.
  std::unique_lock life(life_mu_);
  db_.reset();
  return flushed;
}

}  // namespace engine::transcript
