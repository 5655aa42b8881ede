// The desktop's older writer of the chat-history file "history.db", from
// before the engine's transcript store took that job over. It shares the
// store's file and schema (engine/transcript/schema.h) and reads and writes
// desktop messages directly, without a queue.
//
// The file is opened on the first operation and kept open; concurrent first
// calls open it once. A failed opening is tried again by the next call. Every
// operation also converts a file of the oldest layout, in which each session
// row held its whole message list as JSON, into message rows.
//
// One History serves every thread: its statements run in turn on the file's
// one connection.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/chat/session.h"
#include "clients/agent/desktop/pkg/types/message.h"

namespace base::sqlite {
class Connection;
class Database;
}  // namespace base::sqlite

namespace desktop::chat {

inline constexpr char kHistoryFileName[] = "history.db";
// A session whose highest seq reaches this is reported once per process: it
// is almost certainly being written by a reload/append loop.
inline constexpr int64_t kSizeWarningSeq = 20000;

struct HistoryOptions {
  std::function<Time()> now = [] { return std::chrono::system_clock::now(); };
  std::chrono::milliseconds busy_timeout{5000};
  // Receives each log line whole; empty: the program's logger.
  std::function<void(std::string_view line)> log;
};

class History {
 public:
  explicit History(std::filesystem::path path, HistoryOptions options = {});
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  const std::filesystem::path& path() const { return path_; }
  Time Now() const { return options_.now(); }

  // The session with its visible messages: with a compaction record, the
  // kept prefix rows, the summary, then the rows after the record's anchor.
  // Fails with "session not found: ..." for an unknown id.
  base::Result<Session> Load(std::string_view session_id);
  // Sets updated_at to now, then replaces the session's row and all its
  // messages in one transaction (seq = position).
  base::Status Save(Session& session);
  // Adds the messages after the session's last one, creating the session row
  // (empty title) when missing; updated_at is not touched.
  base::Status AppendMessages(std::string_view session_id,
                              const std::vector<types::Message>& messages);
  // A missing session is no error.
  base::Status Rename(std::string_view session_id, std::string_view title);
  // No record: nullopt.
  base::Result<std::optional<Compaction>> LoadCompaction(std::string_view session_id);
  // Records the counts on the session's newest assistant row.
  base::Status StampUsage(std::string_view session_id, int64_t input, int64_t output);

 private:
  // Opens the file on first use, then migrates the oldest layout.
  base::Result<base::sqlite::Database*> Ready();
  base::Result<std::unique_ptr<base::sqlite::Database>> OpenFile();
  void WarnSize(std::string_view session_id, int64_t max_seq);
  void Log(std::string_view line) const;

  const std::filesystem::path path_;
  const HistoryOptions options_;

  std::mutex open_mu_;  // held while db_ is opened; db_ is never reset afterwards
  std::unique_ptr<base::sqlite::Database> db_;

  std::mutex warned_mu_;          // guards warned_
  std::set<std::string> warned_;  // sessions already reported for size
};

}  // namespace desktop::chat

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_H_
