#include "clients/agent/desktop/internal/knowledge/embed_in_order.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "clients/agent/desktop/internal/knowledge/embed_batches.h"

namespace desktop::knowledge {
namespace {

constexpr int64_t kDefaultMaxBatch = 100;
constexpr int64_t kDefaultInputTokens = 30000;

// The limits of batches sent with `embedder`; the defaults without one.
BatchLimits LimitsOf(const Embedder* embedder, const TokenFunc& estimate) {
  const int64_t max_batch = embedder ? embedder->MaxBatchSize() : 0;
  const int64_t budget = embedder ? embedder->MaxInputTokens() : 0;
  return {.max_batch = max_batch > 0 ? max_batch : kDefaultMaxBatch,
          .budget = budget > 0 ? budget : kDefaultInputTokens,
          .estimate = estimate};
}

// The batches of one run, formed by the workers and handed over in order.
class Run {
 public:
  Run(const PassageFeed& feed, size_t from, const EmbedInOrderOptions& options)
      : feed_(feed), options_(options), next_(from) {}

  // One worker: waits until the next batch is whole, takes a slot, forms the
  // batch and sends it, until nothing is left or the run stops.
  void Work(const base::Context& ctx) {
    while (SendNext(ctx)) {
    }
    std::lock_guard lock(mu_);
    --workers_;
    changed_.notify_all();
  }

  // Hands the batches over in order until one fails, `take` refuses one or
  // no more will come; then stops the workers' taking.
  void HandOver(const std::function<bool(EmbeddedBatch batch)>& take) {
    for (size_t position = 0;; ++position) {
      EmbeddedBatch ready;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] {
          return (position < batches_.size() && batches_[position].vectors.has_value()) ||
                 (position == batches_.size() && (taking_ended_ || workers_ == 0));
        });
        if (position == batches_.size()) {
          handed_ = position;
          return;
        }
        Pending& pending = batches_[position];
        ready = {pending.start, pending.end, std::move(*pending.vectors)};
        pending.vectors.reset();
      }
      const bool failed = !ready.vectors;
      const bool go_on = take(std::move(ready)) && !failed;
      // The batch's vectors are gone: its slot serves the next request.
      options_.slots->Release();
      if (!go_on) {
        std::lock_guard lock(mu_);
        stopped_ = true;
        handed_ = position + 1;
        return;
      }
    }
  }

  void SetWorkers(int n) { workers_ = n; }

  // Once every worker ended: the slots of batches formed but not handed
  // over.
  void ReleaseUnhanded() {
    std::lock_guard lock(mu_);
    for (size_t i = handed_; i < batches_.size(); ++i) options_.slots->Release();
  }

 private:
  // Sends one batch; false when this worker is done.
  bool SendNext(const base::Context& ctx) {
    size_t start = 0;
    BatchLimits limits;
    {
      std::lock_guard lock(mu_);
      if (stopped_ || taking_ended_) return false;
      start = next_;
      limits = limits_;
    }
    // Waiting takes no slot: a document still being read holds none back
    // from the others. The limits are those of the last batch; the batch is
    // cut again below with the embedder's own.
    const std::optional<size_t> whole = feed_.WaitForBatch(ctx, start, limits);
    if (!whole) return false;  // the run was cancelled
    if (*whole == start) return EndTaking();
    if (!options_.slots->Acquire(ctx)) return false;
    size_t position = 0;
    std::vector<std::string> batch;
    std::shared_ptr<Embedder> embedder;
    {
      std::lock_guard lock(mu_);
      // Another worker may have formed this batch meanwhile.
      if (stopped_ || next_ != start) {
        options_.slots->Release();
        return !stopped_;
      }
      embedder = options_.embedder();
      if (!embedder) {
        taking_ended_ = true;
        changed_.notify_all();
        options_.slots->Release();
        return false;
      }
      limits_ = LimitsOf(embedder.get(), options_.estimate);
      const std::optional<size_t> end = feed_.BatchEnd(start, limits_);
      if (!end) {
        // Not whole by this embedder's limits: wait for more.
        options_.slots->Release();
        return true;
      }
      next_ = *end;
      position = batches_.size();
      batches_.push_back({start, next_, std::nullopt});
      batch = feed_.Copy(start, next_);
    }
    base::Result<std::vector<Vector>> vectors = embedder->Embed(ctx, batch);
    std::lock_guard lock(mu_);
    batches_[position].vectors = std::move(vectors);
    changed_.notify_all();
    return true;
  }

  // Nothing more to send, or no embedder to send it with.
  bool EndTaking() {
    std::lock_guard lock(mu_);
    taking_ended_ = true;
    changed_.notify_all();
    return false;
  }

  struct Pending {
    size_t start;
    size_t end;
    std::optional<base::Result<std::vector<Vector>>> vectors;
  };

  const PassageFeed& feed_;
  const EmbedInOrderOptions& options_;

  std::mutex mu_;  // guards the fields below
  std::condition_variable changed_;
  size_t next_;                                                // the first passage no batch holds
  BatchLimits limits_ = LimitsOf(nullptr, options_.estimate);  // of the last batch
  std::deque<Pending> batches_;                                // formed, in order
  bool taking_ended_ = false;                                  // no batch will be formed any more
  bool stopped_ = false;                                       // the hand-over ended early
  int workers_ = 0;                                            // running
  size_t handed_ = 0;                                          // batches handed over, at the end
};

}  // namespace

void EmbedInOrder(const base::Context& ctx, const PassageFeed& feed, size_t from,
                  const EmbedInOrderOptions& options,
                  const std::function<bool(EmbeddedBatch batch)>& take) {
  Run run(feed, from, options);
  // No more workers than passages left: a short document starts few threads.
  int workers = std::max(options.slots_count, 1);
  if (feed.closed()) {
    const size_t left = feed.size() > from ? feed.size() - from : 0;
    if (left == 0) return;
    workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(workers), left));
  }
  run.SetWorkers(workers);
  auto [work_ctx, cancel] = ctx.WithCancel();
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
      threads.emplace_back([&run, ctx = work_ctx] { run.Work(ctx); });
    }
    run.HandOver(take);
    // The requests still in flight belong to batches nobody will take.
    cancel();
  }  // joins the workers
  run.ReleaseUnhanded();
}

}  // namespace desktop::knowledge
