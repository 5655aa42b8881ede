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

Store::~Store() { Close(); }

Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& path,
                                           StoreOptions options) {
  auto db = Database::Open(path, {.busy_timeout = options.busy_timeout});
  if (!db) return Fail(Error::Wrap("transcript: open", db.error()));
  {
    auto conn = (*db)->Lock();
    if (Status ping = conn->Ping(); !ping)
      return Fail(Error::Wrap("transcript: ping", ping.error()));
    RETURN_IF_ERROR(Init(*conn));
  }
  if (!options.random_bytes) options.random_bytes = SystemRandomBytes;
  if (!options.warn) options.warn = LogWarning;
  std::unique_ptr<Store> store(new Store(std::move(*db), std::move(options)));
  Store* raw = store.get();
  store->writer_ = std::make_unique<base::sqlite::Writer>(
      [raw] { return raw->FlushPending(); },
      base::sqlite::Writer::Options{.capacity = raw->options_.queue_capacity,
                                    .flush_interval = raw->options_.flush_interval});
  return store;
}

Status Store::Init(Connection& conn) {
  for (base::sqlite::Sql statement : {schema::kCreateSessions, schema::kCreateMessages,
                                      schema::kCreateMessagesIndex, schema::kCreateCompactions}) {
    Status created = conn.Exec(statement);
    if (!created) return Fail(Error::Wrap("transcript: schema", created.error()));
  }
  for (const char* column : schema::kUsageColumns) {
    Status added = conn.AddColumnIfMissing("messages", column, schema::kUsageColumnDeclaration);
    if (!added)
      return Fail(Error::Wrap(fmt::format("transcript: migrate {}", column), added.error()));
  }
  Status swept = conn.Run(schema::kDeleteOrphanMessages);
  if (!swept) return Fail(Error::Wrap("transcript: orphan sweep", swept.error()));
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

SessionMeta Store::NewSession(std::string title) {
  Time now = Now();
  return SessionMeta{NewSessionId(now), std::move(title), now, now};
}

Status Store::Create(const SessionMeta& meta) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  Status status = conn->Run(
      "INSERT INTO sessions(id, title, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at",
      meta.id, meta.title, FormatTime(meta.created_at), FormatTime(meta.updated_at));
  if (!status) return Fail(Error::Wrap("transcript: create session", status.error()));
  return Ok();
}

Result<SessionMeta> Store::LoadMeta(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  auto stmt = conn->Prepare("SELECT id, title, created_at, updated_at FROM sessions WHERE id = ?");
  if (!stmt) return Fail(Error::Wrap("transcript: load meta", stmt.error()));
  stmt->Bind(1, session_id);
  auto row = stmt->Step();
  if (!row) return Fail(Error::Wrap("transcript: load meta", row.error()));
  if (!*row) {
    return Fail(Error(fmt::format("transcript: session {} not found", session_id),
                      base::ErrorKind::kNotFound));
  }
  return SessionMeta{stmt->Text(0), stmt->Text(1), ParseTime(stmt->Text(2)),
                     ParseTime(stmt->Text(3))};
}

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
    if (!row) {
      list.error = row.error();
      break;
    }
    if (!*row) break;
    list.sessions.push_back(SessionMeta{stmt->Text(0), stmt->Text(1), ParseTime(stmt->Text(2)),
                                        ParseTime(stmt->Text(3))});
  }
  return list;
}

Status Store::Rename(std::string_view session_id, std::string_view title) {
  std::shared_lock life(life_mu_);
  if (!db_) return Fail(StoreClosed());
  auto conn = db_->Lock();
  Status status = conn->Run("UPDATE sessions SET title = ?, updated_at = ? WHERE id = ?", title,
                            FormatTime(Now()), session_id);
  if (!status) return Fail(Error::Wrap("transcript: rename", status.error()));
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
    done->set_value(DeleteNow(id));
    return Ok();
  });
  if (!posted) return Fail(StoreClosed());
  return result.get();
}

Status Store::DeleteNow(std::string_view session_id) {
  size_t dropped = 0;
  std::erase_if(segments_, [&](const Segment& segment) {
    if (segment.session_id != session_id) return false;
    dropped += segment.messages.size();
    return true;
  });
  pending_count_ -= dropped;

  auto conn = db_->Lock();
  auto tx = conn->Begin();
  if (!tx) return Fail(Error::Wrap("transcript: begin", tx.error()));
  if (Status s = conn->Run("DELETE FROM messages WHERE session_id = ?", session_id); !s) {
    return Fail(Error::Wrap("transcript: delete messages", s.error()));
  }
  if (Status s = conn->Run("DELETE FROM sessions WHERE id = ?", session_id); !s) {
    return Fail(Error::Wrap("transcript: delete session", s.error()));
  }
  if (Status s = conn->Run("DELETE FROM compactions WHERE session_id = ?", session_id); !s) {
    return Fail(Error::Wrap("transcript: delete compaction", s.error()));
  }
  if (Status s = tx->Commit(); !s) return Fail(Error::Wrap("transcript: commit", s.error()));
  return Ok();
}

Status Store::Close() {
  // The writer stores everything queued before it stops; only then is the
  // file released.
  Status flushed = writer_ ? writer_->Close() : Ok();
  std::unique_lock life(life_mu_);
  db_.reset();
  return flushed;
}

}  // namespace engine::transcript
