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

// The batches of one run, formed by the workers and handed over in order.
class Run {
 public:
  Run(std::span<const std::string> texts, size_t from, const EmbedInOrderOptions& options)
      : texts_(texts), options_(options), next_(from) {}

  // One worker: takes a slot, forms the next batch, sends it, until nothing
  // is left or the run stops.
  void Work(const base::Context& ctx) {
    for (;;) {
      if (!options_.slots->Acquire(ctx)) break;
      std::shared_ptr<Embedder> embedder;
      size_t position = 0;
      std::vector<std::string> batch;
      {
        std::lock_guard lock(mu_);
        if (!stopped_ && next_ < texts_.size()) embedder = options_.embedder();
        if (!embedder) {
          // Nothing more to send, or no embedder to send it with.
          taking_ended_ = true;
        } else {
          const int64_t max_batch =
              embedder->MaxBatchSize() > 0 ? embedder->MaxBatchSize() : kDefaultMaxBatch;
          const int64_t budget =
              embedder->MaxInputTokens() > 0 ? embedder->MaxInputTokens() : kDefaultInputTokens;
          const size_t start = next_;
          next_ = NextBatchEnd(texts_, start, max_batch, budget, options_.estimate);
          position = batches_.size();
          batches_.push_back({start, next_, std::nullopt});
          batch.assign(texts_.begin() + static_cast<std::ptrdiff_t>(start),
                       texts_.begin() + static_cast<std::ptrdiff_t>(next_));
        }
      }
      if (!embedder) {
        options_.slots->Release();
        break;
      }
      base::Result<std::vector<Vector>> vectors = embedder->Embed(ctx, batch);
      std::lock_guard lock(mu_);
      batches_[position].vectors = std::move(vectors);
      changed_.notify_all();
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
  struct Pending {
    size_t start;
    size_t end;
    std::optional<base::Result<std::vector<Vector>>> vectors;
  };

  const std::span<const std::string> texts_;
  const EmbedInOrderOptions& options_;

  std::mutex mu_;  // guards the fields below
  std::condition_variable changed_;
  size_t next_;                  // the first passage no batch holds
  std::deque<Pending> batches_;  // formed, in order
  bool taking_ended_ = false;    // no batch will be formed any more
  bool stopped_ = false;         // the hand-over ended early
  int workers_ = 0;              // running
  size_t handed_ = 0;            // batches handed over, at the end
};

}  // namespace

void EmbedInOrder(const base::Context& ctx, std::span<const std::string> texts, size_t from,
                  const EmbedInOrderOptions& options,
                  const std::function<bool(EmbeddedBatch batch)>& take) {
  if (from >= texts.size()) return;
  Run run(texts, from, options);
  // No more workers than passages left: a short document starts few threads.
  const int workers =
      static_cast<int>(std::min<size_t>(std::max(options.slots_count, 1), texts.size() - from));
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
