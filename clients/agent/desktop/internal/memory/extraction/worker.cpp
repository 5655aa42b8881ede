/*
 * Runs extraction in the background: exchanges wait in a bounded queue, and one thread at a time
 * takes them, asks the agent for changes and writes these to the engine's stores. The thread lives
 * only while there is work; it ends on an empty queue and the next submission launches another.
 * The mutex guards the queue and the state flags. Stopping refuses new jobs, finishes the accepted
 * ones and only then cancels their context.
 */
#include "clients/agent/desktop/internal/memory/extraction/worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/log/log.h"
#include "base/text/duration.h"
#include "base/text/quote.h"

namespace desktop::memory {

Worker::Worker(std::shared_ptr<Engine> engine, std::shared_ptr<const MemoryAgent> agent)
    : engine_(std::move(engine)), agent_(std::move(agent)) {
  if (engine_ == nullptr) {
    std::fputs("memory worker requires an engine\n", stderr);
    std::abort();
  }
  std::tie(ctx_, cancel_) = base::Context::Background().WithCancel();
}

Worker::~Worker() { Stop(); }

// Jobs submitted earlier begin here. A repeated call, or one after Stop, does nothing.
void Worker::Start() {
  std::lock_guard lock(mu_);
  if (started_ || closed_) return;
  started_ = true;
  LaunchLocked();
}

void Worker::LaunchLocked() {
  // Needs mu_ held. A running thread will reach new jobs itself, so a second one would only break
  // their order.
  if (running_ || jobs_.empty()) return;
  // The thread before has ended its loop: it takes nothing from the queue
  // after it cleared running_.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
}

bool Worker::Submit(TurnInput turn) {
  {
    std::lock_guard lock(mu_);
    if (!closed_ && jobs_.size() < kWorkerQueueCapacity) {
      // Moved only on acceptance, so the drop messages below can still read the session id.
      jobs_.push_back(std::move(turn));
      if (started_) LaunchLocked();
      return true;
    }
    if (!closed_) {
      base::log::Infof("memory worker queue full; dropping job for session {}", turn.session_id);
      return false;
    }
  }
  base::log::Infof("memory worker stopped; dropping job for session {}", turn.session_id);
  return false;
}

void Worker::Stop() {
  if (stop_called_.exchange(true)) return;
  bool started;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    started = started_;
    // Waiting releases mu_, which lets Loop take the remaining jobs.
    idle_.wait(lock, [&] { return !running_; });
  }
  if (thread_.joinable()) thread_.join();
  if (!started) {
    // Never started: nothing drains the queue, so process what waits here.
    for (;;) {
      std::optional<TurnInput> job;
      {
        std::lock_guard lock(mu_);
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Process(*job);
    }
  }
  // Comes last, or the jobs drained above would run under a cancelled context.
  cancel_();
}

void Worker::Loop() {
  for (;;) {
    TurnInput job;
    {
      std::lock_guard lock(mu_);
      if (jobs_.empty()) {
        // Cleared under the lock that saw the empty queue: a concurrent Submit either adds its job
        // before that check or finds no running thread and launches one.
        running_ = false;
        idle_.notify_all();
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Process(job);
  }
}

void Worker::Process(const TurnInput& turn) {
  const auto start = std::chrono::steady_clock::now();
  auto extraction = agent_->Extract(ctx_, turn);
  if (!extraction) {
    base::log::Infof("memory extraction failed for session {}: {}", turn.session_id,
                     extraction.error().message());
    return;
  }
  {
    // Locked only after the model has answered, so a slow request does not hold up the stores.
    Engine::Stores stores = engine_->LockStores();
    if (extraction->facts.empty()) {
      base::log::Infof("memory extraction returned no facts for session {}", turn.session_id);
    } else if (FactStore* facts = stores.facts(); facts != nullptr) {
      for (const FactChange& c : extraction->facts) {
        // The object is what the stores keep sealed, private facts included:
        // only a debug log may show it.
        base::log::Debugf("memory fact for session {}: {} {} {} = {}", turn.session_id, c.action,
                          c.fact.subject, c.fact.predicate, base::text::Quote(c.fact.object));
      }
      // A failure is logged and not retried; the episode below is still recorded.
      if (auto s = facts->Apply(ctx_, extraction->facts); !s) {
        base::log::Infof("memory apply facts failed: {}", s.error().message());
      }
    }
    if (extraction->episode) {
      if (EpisodicStore* episodes = stores.episodes(); episodes != nullptr) {
        if (auto s = episodes->Record(ctx_, *extraction->episode); !s) {
          base::log::Infof("memory record episode failed: {}", s.error().message());
        }
      }
    }
  }
  // Counts what the model returned, even if a store was absent or failed.
  base::log::Infof("memory worker processed session {} in {} (facts={} episode={})",
                   turn.session_id,
                   base::text::FormatDuration(std::chrono::steady_clock::now() - start),
                   extraction->facts.size(), extraction->episode.has_value());
}

std::unique_ptr<Worker> NewWorker(std::shared_ptr<Engine> engine,
                                  std::shared_ptr<const MemoryAgent> agent) {
  return std::make_unique<Worker>(std::move(engine), std::move(agent));
}

}  // namespace desktop::memory
