// Owner of a model client's stream reader threads: reaps the finished ones
// and, on destruction, cancels and joins the rest, so no reader outlives the
// client whose options it reads.
#ifndef ENGINE_PROVIDER_TRANSPORT_STREAM_TASKS_H_
#define ENGINE_PROVIDER_TRANSPORT_STREAM_TASKS_H_

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/context/context.h"
#include "engine/provider/provider.h"

namespace engine::provider::transport {

class StreamTasks {
 public:
  StreamTasks() = default;
  ~StreamTasks();
  StreamTasks(const StreamTasks&) = delete;
  StreamTasks& operator=(const StreamTasks&) = delete;

  // Runs `body` on a thread of its own. On shutdown `cancel` is called and
  // `channel` closed, so a body blocked on either returns.
  void Start(std::move_only_function<void()> body, base::CancelFunc cancel, ChunkStream channel);

  // Threads still registered (finished ones are reaped on the next Start).
  size_t size() const;

 private:
  struct Task {
    std::thread thread;
    base::CancelFunc cancel;
    ChunkStream channel;
    std::atomic<bool> finished{false};
  };

  mutable std::mutex mu_;  // guards tasks_
  std::list<std::shared_ptr<Task>> tasks_;
};

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_STREAM_TASKS_H_
