// The single writer task of a store: one owned thread that runs write jobs in
// the order they were queued.
//
// Jobs run one at a time on the writer thread, so state that only jobs touch
// needs no lock. The owner's flush function runs on the same thread at every
// tick of the flush interval, at every Flush barrier and once before the
// thread ends, which lets jobs collect rows and commit them in batches.
// Failures of jobs and flushes are kept until a Flush or Close returns them,
// so a failed write always reaches a caller (the owner should log it too).
#ifndef BASE_SQLITE_WRITER_H_
#define BASE_SQLITE_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error/error.h"

namespace base::sqlite {

class Writer {
 public:
  using Job = std::function<Status()>;

  struct Options {
    size_t capacity = 1000;  // queued jobs; Post waits while the queue is full
    std::chrono::milliseconds flush_interval{500};
  };

  // Starts the thread. `flush` may be empty when the owner does not batch.
  explicit Writer(std::function<Status()> flush, Options options);
  explicit Writer(std::function<Status()> flush) : Writer(std::move(flush), Options{}) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closes: every queued job still runs.
  ~Writer();

  // Queues a job, waiting while the queue is full. Fails with "writer closed"
  // once Close has begun; the job then never runs. Never call from a job.
  Status Post(Job job);

  // Returns once every job queued before the call has run and the flush after
  // them has finished, with the first failure not yet reported (or Ok).
  // Fails with "writer closed" once Close has begun.
  Status Flush();

  // Refuses new jobs, runs every queued job, flushes, ends and joins the
  // thread, and returns the failures not yet reported. Any thread may call it,
  // more than once.
  Status Close();

  bool closed() const;

  // Jobs accepted and not yet started; the job running is not counted.
  size_t queued() const;

  // True for the error of Post and Flush on a closed writer.
  static bool IsClosedError(const Error& error);

 private:
  struct Barrier;
  struct Item {
    Job job;                           // a job, or
    std::shared_ptr<Barrier> barrier;  // a flush barrier, or
    bool quit = false;                 // the end of the queue
  };

  void Run();
  void Keep(Status status);
  Status TakeFailure();

  const std::function<Status()> flush_;
  const Options options_;  // capacity at least 1

  mutable std::mutex mu_;  // guards queue_, closed_ and failure_
  std::condition_variable queue_changed_;
  std::deque<Item> queue_;
  bool closed_ = false;
  std::optional<Error> failure_;

  std::mutex join_mu_;  // serialises joining thread_
  std::thread thread_;
};

}  // namespace base::sqlite

#endif  // BASE_SQLITE_WRITER_H_
