// The background worker of one chat agent: it takes finished exchanges from
// a bounded queue one at a time, runs the memory extractor on each, applies
// the fact changes in one batch and records the episode, logging each step.
// A chat turn never waits for it. The worker's thread runs only while
// exchanges wait: an idle worker (the agent of a conversation left open)
// holds none.
//
// Lifecycle: NewWorker, Start once, Submit any number of times, Stop once
// (later calls return at once). Stop drains the queue, every exchange still
// queued being processed, before it returns; model requests in flight are
// never cancelled by stopping. The owner must Stop the worker before
// destroying it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_WORKER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_WORKER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/context/context.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/memory/engine/turn_input.h"
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"

namespace desktop::memory {

inline constexpr size_t kWorkerQueueCapacity = 16;

class Worker {
 public:
  // Both are required; a null engine stops the process with "memory worker
  // requires an engine".
  Worker(std::shared_ptr<Engine> engine, std::shared_ptr<const MemoryAgent> agent);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Stops the worker when its owner has not.
  ~Worker();

  // From now on, queued exchanges are processed on a thread of the worker's
  // own, started when one waits and ended when the queue is empty.
  void Start();
  // Queues the exchange without waiting. False, with the dropped job logged,
  // when 16 exchanges wait already or the worker is stopping.
  bool Submit(TurnInput turn);
  // Closes the queue, waits until every queued exchange has been processed,
  // then cancels the worker's context. Only the first call acts.
  void Stop();

 private:
  void Loop();
  // Starts the thread when an exchange waits and none runs.
  void LaunchLocked();
  void Process(const TurnInput& turn);

  const std::shared_ptr<Engine> engine_;
  const std::shared_ptr<const MemoryAgent> agent_;
  base::Context ctx_;
  base::CancelFunc cancel_;

  std::mutex mu_;                 // guards jobs_, closed_, started_, running_ and thread_
  std::condition_variable idle_;  // running_ became false
  std::deque<TurnInput> jobs_;
  bool closed_ = false;
  bool started_ = false;
  bool running_ = false;  // thread_ is in its loop
  std::thread thread_;

  std::atomic<bool> stop_called_{false};
};

std::unique_ptr<Worker> NewWorker(std::shared_ptr<Engine> engine,
                                  std::shared_ptr<const MemoryAgent> agent);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_WORKER_H_
