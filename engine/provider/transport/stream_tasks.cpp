#include "engine/provider/transport/stream_tasks.h"

namespace engine::provider::transport {

StreamTasks::~StreamTasks() {
  std::list<std::shared_ptr<Task>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    task->cancel();
    task->channel->Close();
  }
  for (auto& task : tasks) {
    if (task->thread.joinable()) task->thread.join();
  }
}

void StreamTasks::Start(std::move_only_function<void()> body, base::CancelFunc cancel,
                        ChunkStream channel) {
  auto task = std::make_shared<Task>();
  task->cancel = std::move(cancel);
  task->channel = std::move(channel);
  std::lock_guard lock(mu_);
  // Join the threads whose bodies have returned.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->finished.load()) {
      (*it)->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  task->thread = std::thread([task_ptr = task.get(), body = std::move(body)]() mutable {
    body();
    // Releases the task's link to the caller's context at once.
    task_ptr->cancel();
    task_ptr->finished.store(true);
  });
  tasks_.push_back(std::move(task));
}

size_t StreamTasks::size() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

}  // namespace engine::provider::transport
