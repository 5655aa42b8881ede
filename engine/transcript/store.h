// The transcript store: the chat history of every session in one SQLite file.
//
// The file holds three tables: sessions, their messages (each with its
// position `seq` in the session) and at most one compaction record per
// session, which makes a long session show and reload as the older messages
// kept in front, a summary, and the recent messages, without deleting rows.
//
// New messages and usage facts go through a write queue: one writer thread
// batches them per session and commits every flush interval, as soon as a
// batch size is pending, or on Flush. Reads and corrections run directly on
// the file's one connection and do not wait for queued rows.
//
// The caller owns the Store; one Store serves every thread of the process.
// Close (also run by the destructor) stores every queued write first.
#ifndef ENGINE_TRANSCRIPT_STORE_H_
#define ENGINE_TRANSCRIPT_STORE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "engine/types/types.h"

namespace base::sqlite {
class Connection;
class Database;
class Writer;
}  // namespace base::sqlite

namespace engine::transcript {

using types::Time;

// The session record handed to and from callers.
struct SessionMeta {
  std::string id;
  std::string title;
  Time created_at;
  Time updated_at;
};

// The sessions read by List and the failure that ended the reading, if any.
struct SessionList {
  std::vector<SessionMeta> sessions;
  std::optional<base::Error> error;
};

// A session's compaction record: the summary that stands for the rows up to
// kept_after_seq, except the rows listed in kept_prefix_seqs, which stay
// visible in front of it.
struct Compaction {
  std::string session_id;
  std::string summary;
  types::Role summary_role;
  int64_t kept_after_seq = 0;
  std::vector<int64_t> kept_prefix_seqs;
  Time created_at;  // zero: the time of saving
};

// The visible conversation with each message's seq (-1 for the summary).
struct LoadedMessages {
  std::vector<types::Message> messages;
  std::vector<int64_t> seqs;
};

// One page of the visible conversation, oldest first.
struct Page {
  std::vector<types::Message> messages;
  int64_t total_count = 0;    // visible messages in all, -1 when not known
  int64_t earliest_seq = -1;  // pass as before_seq for the older page; -1: none
  bool has_more = false;
};

// How many tokens a session's visible conversation fills.
struct ContextFigure {
  int64_t tokens = 0;
  bool actual = false;  // built on provider-reported usage, not only estimates
};

// Receives the store's warnings: a fixed message with its session and error.
using WarnFunc = std::function<void(std::string_view message, std::string_view session,
                                    const base::Error& error)>;

struct StoreOptions {
  std::function<Time()> now = [] { return std::chrono::system_clock::now(); };
  // Fills the buffer from a cryptographic source; false on failure.
  std::function<bool(std::span<uint8_t>)> random_bytes;  // empty: the system's
  std::chrono::milliseconds busy_timeout{5000};
  std::chrono::milliseconds flush_interval{500};
  size_t queue_capacity = 1000;
  size_t batch_size = 50;
  WarnFunc warn;  // empty: the engine's logger
};

class Store {
 public:
  // Opens or creates the file, brings its schema up to date and starts the
  // writer.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& path,
                                                   StoreOptions options = {});
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Sessions.
  // A new record with a fresh id and both times now; writes nothing.
  SessionMeta NewSession(std::string title);
  // Inserts the row; on an existing id replaces only title and updated_at.
  base::Status Create(const SessionMeta& meta);
  base::Result<SessionMeta> LoadMeta(std::string_view session_id);
  // Sessions with at least one message, newest updated_at first.
  SessionList List();
  base::Status Rename(std::string_view session_id, std::string_view title);
  // Removes the session's messages, row and compaction record in one
  // transaction. Writes queued for it before the call are discarded, so none
  // of them can bring the session back.
  base::Status Delete(std::string_view session_id);

  // Messages.
  base::Result<std::vector<types::Message>> Load(std::string_view session_id);
  base::Result<LoadedMessages> LoadWithSeqs(std::string_view session_id);
  // The newest page_size visible messages older than before_seq (when above
  // 0). page_size below 1 means 500; above 2000 means 2000. A page that would
  // end among the kept prefix rows of a compaction takes the rest of them too,
  // so the summary always lands between the prefix and the recent rows.
  base::Result<Page> LoadPage(std::string_view session_id, int page_size, int64_t before_seq);
  base::Result<int64_t> Count(std::string_view session_id);
  // Keeps the stored record when it anchors later than the given one.
  base::Status SaveCompaction(const Compaction& record);
  base::Result<std::optional<Compaction>> LoadCompaction(std::string_view session_id);
  // The highest seq of the session's rows with exactly this role and content.
  std::optional<int64_t> ResolveSeq(std::string_view session_id, std::string_view role,
                                    std::string_view content);
  base::Status UpdateMessage(std::string_view session_id, int64_t seq, std::string_view content);

  // Write queue.
  // Queues messages for appending; returns once queued, not stored.
  base::Status Push(std::string_view session_id, std::vector<types::Message> messages);
  // Queues a provider-reported usage fact for the session's newest assistant
  // message queued before it. Ignored when the session id is empty, when both
  // counts are below 1 and on a closed store.
  void PushUsage(std::string_view session_id, int64_t input, int64_t output);
  // Returns once every write queued before it is stored, with the first write
  // failure not yet reported to a Flush or Close.
  base::Status Flush();
  // Stores every queued write, stops the writer and closes the file. Later
  // calls of every operation fail with "transcript: store closed". Returns
  // the write failures not yet reported.
  base::Status Close();

  // The tokens the visible conversation fills: the newest provider-reported
  // usage after the compaction plus the estimates of the messages after it,
  // else the sum of the estimates.
  ContextFigure ContextUsage(std::string_view session_id);

 private:
  struct Segment {
    std::string session_id;
    std::vector<types::Message> messages;
  };

  Store(std::unique_ptr<base::sqlite::Database> db, StoreOptions options);

  static base::Status Init(base::sqlite::Connection& conn);
  Time Now() const { return options_.now(); }
  std::string NewSessionId(Time now) const;
  void Warn(std::string_view message, std::string_view session, const base::Error& error) const;

  // Writer thread only.
  base::Status Append(std::string_view session_id, std::span<const types::Message> messages);
  base::Status AppendSegment(const Segment& segment);
  base::Status FlushPending();
  base::Status TakeMessages(std::string session_id, std::vector<types::Message> messages);
  base::Status StampUsage(std::string_view session_id, int64_t input, int64_t output);
  base::Status DeleteNow(std::string_view session_id);

  base::Result<std::optional<Compaction>> LoadCompactionOn(base::sqlite::Connection& conn,
                                                           std::string_view session_id);
  base::Result<LoadedMessages> LoadWithSeqsOn(base::sqlite::Connection& conn,
                                              std::string_view session_id);
  base::Result<int64_t> CountOn(base::sqlite::Connection& conn, std::string_view session_id,
                                const std::optional<Compaction>& record);

  const StoreOptions options_;

  // Guards the store's life: operations hold it shared while they use db_;
  // Close holds it exclusively to release db_. db_ is null once closed.
  mutable std::shared_mutex life_mu_;
  std::unique_ptr<base::sqlite::Database> db_;

  // The pending batch, owned by the writer thread.
  std::vector<Segment> segments_;
  size_t pending_count_ = 0;

  std::unique_ptr<base::sqlite::Writer> writer_;
};

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_STORE_H_
