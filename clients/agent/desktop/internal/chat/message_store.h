// The write-behind side of the older chat-history writer: a process-wide
// queue of StoreTasks and one worker that batches them into History writes.
//
// A task carries messages for a session (with an optional session record to
// create or rename it) or a usage fact for the session's newest assistant
// row. The worker collects tasks and writes them when 50 are pending or
// 500 ms after the first of a batch arrived; neighbouring tasks of the same
// session are written as one. A task's `done` channel receives the outcome of
// the write that carried it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_MESSAGE_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_MESSAGE_STORE_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sync/channel.h"
#include "clients/agent/desktop/internal/chat/history.h"
#include "clients/agent/desktop/internal/chat/session.h"

namespace desktop::chat {

// Names a message store; the only one is "main".
using AgentType = std::string;
inline constexpr char kAgentTypeMain[] = "main";

class MessageStore {
 public:
  virtual ~MessageStore() = default;
  virtual base::Status Append(const AgentType& agent_type, std::string_view session_id,
                              const std::vector<types::Message>& messages) = 0;
  virtual base::Result<std::vector<types::Message>> Load(const AgentType& agent_type,
                                                         std::string_view session_id) = 0;
  virtual base::Status Save(const AgentType& agent_type, std::string_view session_id,
                            const std::vector<types::Message>& messages) = 0;
};

// The main agent's messages in a History. Save appends like Append: the
// queue only ever carries new messages.
class MainAgentStore : public MessageStore {
 public:
  explicit MainAgentStore(History& history) : history_(history) {}

  base::Status Append(const AgentType& agent_type, std::string_view session_id,
                      const std::vector<types::Message>& messages) override;
  base::Result<std::vector<types::Message>> Load(const AgentType& agent_type,
                                                 std::string_view session_id) override;
  base::Status Save(const AgentType& agent_type, std::string_view session_id,
                    const std::vector<types::Message>& messages) override;
  // A session that cannot be loaded is saved anew with the record's id and
  // title (both times now); otherwise it is renamed to the record's title
  // (a failure ignored) and the messages are appended.
  base::Status SaveWithMeta(const SessionMeta& meta, const std::vector<types::Message>& messages);

  History& history() { return history_; }

 private:
  History& history_;
};

// One queued write.
struct StoreTask {
  AgentType agent_type;
  std::string id;  // session id
  std::vector<types::Message> messages;
  std::optional<SessionMeta> session_meta;
  // Receives one value: the outcome of the write that carried this task. It
  // must have room for that value (MakeDoneChannel), so the worker never waits
  // for the sender to read it.
  std::shared_ptr<base::Channel<base::Status>> done;
  std::optional<UsageFact> usage;
};

// A channel with room for the one outcome of a task.
inline std::shared_ptr<base::Channel<base::Status>> MakeDoneChannel() {
  return std::make_shared<base::Channel<base::Status>>(1);
}

using TaskQueue = base::Channel<StoreTask>;
inline constexpr size_t kQueueCapacity = 1000;

struct WorkerPoolOptions {
  size_t batch_size = 50;
  std::chrono::milliseconds flush_interval{500};
  // Receives each log line whole; empty: the program's logger.
  std::function<void(std::string_view line)> log;
};

class WorkerPool {
 public:
  // Starts the worker on `queue` with the store "main" over `history`. Both
  // must outlive the pool.
  WorkerPool(TaskQueue& queue, History& history, WorkerPoolOptions options = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Fails with "store not found for agent type: NAME".
  base::Result<MessageStore*> GetStore(const AgentType& agent_type) const;

  // Writes what is pending (the batch and whatever is already queued), then
  // ends the worker. Later calls do nothing.
  void Stop();

 private:
  void Run();
  void Flush(std::vector<StoreTask>& batch);
  base::Status WriteGroup(const StoreTask& group);
  void Log(std::string_view line) const;

  TaskQueue& queue_;
  const WorkerPoolOptions options_;
  std::map<AgentType, std::unique_ptr<MessageStore>> stores_;
  MainAgentStore* main_ = nullptr;  // owned by stores_
  base::Context stop_ctx_;
  base::CancelFunc stop_;
  std::thread worker_;
};

// The process-wide queue (room for 1,000 tasks; senders wait when it is full).
TaskQueue& GetMessageChannel();

// The process-wide pool over Default() and GetMessageChannel(), created and
// started by the first call; later calls return the same pool. It is stopped
// (its pending writes done) when the process exits.
WorkerPool& StartGlobalWorkerPool();

}  // namespace desktop::chat

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_MESSAGE_STORE_H_
