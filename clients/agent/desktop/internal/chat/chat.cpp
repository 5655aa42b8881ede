#include "clients/agent/desktop/internal/chat/chat.h"

#include <memory>
#include <mutex>
#include <system_error>

#include "clients/agent/desktop/internal/chat/message_store.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::chat {
namespace {

namespace stdfs = std::filesystem;

// The package's process-wide state. Members are destroyed in reverse order:
// the pool (writing what is pending) before the queue and the history.
struct PackageState {
  std::once_flag init_once;
  std::unique_ptr<History> history;
  std::once_flag queue_once;
  std::unique_ptr<TaskQueue> queue;
  std::once_flag pool_once;
  std::unique_ptr<WorkerPool> pool;
};

PackageState& State() {
  static PackageState state;
  return state;
}

}  // namespace

stdfs::path ResolveHistoryPath(const DataDirFunc& data_dir, const stdfs::path& current_dir) {
  stdfs::path folder;
  if (auto dir = data_dir()) {
    folder = *dir;
  } else {
    folder = current_dir / kFallbackFolder;
  }
  std::error_code ec;
  if (!stdfs::exists(folder, ec)) {
    // Chat history is private: owner-only, like the data folder.
    if (stdfs::create_directories(folder, ec)) {
      stdfs::permissions(folder, stdfs::perms::owner_all, stdfs::perm_options::replace, ec);
    }
  }
  stdfs::path path = folder / kHistoryFileName;
  stdfs::path absolute = stdfs::absolute(path, ec);
  return ec ? path : absolute;
}

stdfs::path InitWith(const DataDirFunc& data_dir) {
  PackageState& s = State();
  std::call_once(s.init_once, [&] {
    std::error_code ec;
    stdfs::path cwd = stdfs::current_path(ec);
    s.history = std::make_unique<History>(ResolveHistoryPath(data_dir, ec ? stdfs::path() : cwd));
  });
  return s.history->path();
}

stdfs::path Init() {
  return InitWith([] { return paths::DataDir(); });
}

History& Default() {
  Init();
  return *State().history;
}

base::Result<Session> Load(std::string_view session_id) { return Default().Load(session_id); }

base::Status Save(Session& session) { return Default().Save(session); }

base::Status AppendMessages(std::string_view session_id,
                            const std::vector<types::Message>& messages) {
  return Default().AppendMessages(session_id, messages);
}

base::Status Rename(std::string_view session_id, std::string_view title) {
  return Default().Rename(session_id, title);
}

base::Result<std::optional<Compaction>> LoadCompaction(std::string_view session_id) {
  return Default().LoadCompaction(session_id);
}

base::Status StampUsage(std::string_view session_id, int64_t input, int64_t output) {
  return Default().StampUsage(session_id, input, output);
}

TaskQueue& GetMessageChannel() {
  PackageState& s = State();
  std::call_once(s.queue_once, [&] { s.queue = std::make_unique<TaskQueue>(kQueueCapacity); });
  return *s.queue;
}

WorkerPool& StartGlobalWorkerPool() {
  PackageState& s = State();
  std::call_once(s.pool_once,
                 [&] { s.pool = std::make_unique<WorkerPool>(GetMessageChannel(), Default()); });
  return *s.pool;
}

}  // namespace desktop::chat
