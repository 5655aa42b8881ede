/*
 * Runs queued jobs on one thread, with producers and that thread meeting at a deque guarded by
 * mu_. Jobs, flush barriers and the final quit item share the queue, so their order there decides
 * what a Flush or Close covers. Failures collect in failure_, where the first one stays until
 * TakeFailure hands it to a caller.
 */
#include "base/sqlite/writer.h"

#include <algorithm>
#include <future>
#include <utility>

namespace base::sqlite {

struct Writer::Barrier {
  std::promise<Status> done;
};

namespace {

Writer::Options Normalize(Writer::Options options) {
  // With capacity 0 the test size() < capacity could never hold, and Post would wait until Close.
  if (options.capacity == 0) options.capacity = 1;
  return options;
}

// Marks the error by type, so IsClosedError does not depend on the message text.
struct ClosedDetail {};

Error ClosedError() { return Error("writer closed").WithDetail(ClosedDetail{}); }

}  // namespace

bool Writer::IsClosedError(const Error& error) { return error.Find<ClosedDetail>() != nullptr; }

Writer::Writer(std::function<Status()> flush, Options options)
    : flush_(std::move(flush)), options_(Normalize(options)) {
  thread_ = std::thread([this] { Run(); });
}

Writer::~Writer() {
  // Owners who want the last failures call Close themselves first.
  Close().IgnoreError();
}

Status Writer::Post(Job job) {
  std::unique_lock lock(mu_);
  queue_changed_.wait(lock, [&] { return closed_ || queue_.size() < options_.capacity; });
  if (closed_) return Fail(ClosedError());
  queue_.push_back(Item{std::move(job), nullptr, false});
  queue_changed_.notify_all();
  return Ok();
}

Status Writer::Flush() {
  auto barrier = std::make_shared<Barrier>();
  std::future<Status> done = barrier->done.get_future();
  {
    std::unique_lock lock(mu_);
    // A barrier takes up a queue slot too, so Flush waits for room just as Post does.
    queue_changed_.wait(lock, [&] { return closed_ || queue_.size() < options_.capacity; });
    if (closed_) return Fail(ClosedError());
    queue_.push_back(Item{nullptr, barrier, false});
    queue_changed_.notify_all();
  }
  // Waits without mu_, which the writer thread needs to reach the barrier.
  return done.get();
}

Status Writer::Close() {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      closed_ = true;
      // The quit item goes behind every accepted job, whatever the capacity.
      queue_.push_back(Item{nullptr, nullptr, true});
      queue_changed_.notify_all();
    }
  }
  {
    // Joining under mu_ would deadlock, since Run locks mu_ to drain the queue. The second mutex
    // lets concurrent Close calls join once.
    std::lock_guard join_lock(join_mu_);
    if (thread_.joinable()) thread_.join();
  }
  return TakeFailure();
}

bool Writer::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t Writer::queued() const {
  std::lock_guard lock(mu_);
  return std::ranges::count_if(queue_, [](const Item& item) { return bool(item.job); });
}

void Writer::Keep(Status status) {
  if (status) return;
  std::lock_guard lock(mu_);
  if (!failure_) failure_ = std::move(status).error();
}

Status Writer::TakeFailure() {
  std::lock_guard lock(mu_);
  if (!failure_) return Ok();
  Error error = std::move(*failure_);
  failure_.reset();
  return Fail(std::move(error));
}

void Writer::Run() {
  using Clock = std::chrono::steady_clock;
  auto run_flush = [this] {
    if (flush_) Keep(flush_());
  };
  Clock::time_point next_tick = Clock::now() + options_.flush_interval;
  while (true) {
    Item item;
    {
      std::unique_lock lock(mu_);
      bool ready = queue_changed_.wait_until(lock, next_tick, [&] { return !queue_.empty(); });
      if (!ready) {
        // The flush runs unlocked because Keep locks mu_ itself on a failure.
        lock.unlock();
        run_flush();
        next_tick = Clock::now() + options_.flush_interval;
        continue;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      queue_changed_.notify_all();  // room for a waiting Post
    }
    // Nothing can follow the quit item: closed_ was set under the same lock that queued it.
    if (item.quit) break;
    if (item.barrier) {
      run_flush();
      item.barrier->done.set_value(TakeFailure());
      continue;
    }
    Keep(item.job());
  }
  run_flush();
}

}  // namespace base::sqlite
