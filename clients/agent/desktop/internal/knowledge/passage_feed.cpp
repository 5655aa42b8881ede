#include "clients/agent/desktop/internal/knowledge/passage_feed.h"

#include <iterator>

#include "clients/agent/desktop/internal/knowledge/embed_batches.h"

namespace desktop::knowledge {

PassageFeed::PassageFeed(std::vector<std::string> passages)
    : passages_(std::move(passages)), closed_(true) {}

void PassageFeed::Add(std::vector<std::string> passages) {
  if (passages.empty()) return;
  std::lock_guard lock(mu_);
  if (closed_) return;
  passages_.insert(passages_.end(), std::make_move_iterator(passages.begin()),
                   std::make_move_iterator(passages.end()));
  grown_.notify_all();
}

void PassageFeed::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  grown_.notify_all();
}

bool PassageFeed::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t PassageFeed::size() const {
  std::lock_guard lock(mu_);
  return passages_.size();
}

std::optional<size_t> PassageFeed::BatchEnd(size_t start, const BatchLimits& limits) const {
  std::lock_guard lock(mu_);
  return BatchEndLocked(start, limits);
}

std::optional<size_t> PassageFeed::WaitForBatch(const base::Context& ctx, size_t start,
                                                const BatchLimits& limits) const {
  auto wake = ctx.OnCancel([this] {
    std::lock_guard lock(mu_);
    grown_.notify_all();
  });
  std::unique_lock lock(mu_);
  std::optional<size_t> end;
  grown_.wait(lock, [&] { return ctx.Done() || (end = BatchEndLocked(start, limits)); });
  if (ctx.Done()) return std::nullopt;
  return end;
}

std::vector<std::string> PassageFeed::Copy(size_t start, size_t end) const {
  std::lock_guard lock(mu_);
  return {passages_.begin() + static_cast<std::ptrdiff_t>(start),
          passages_.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::optional<size_t> PassageFeed::BatchEndLocked(size_t start, const BatchLimits& limits) const {
  if (start >= passages_.size()) {
    if (closed_) return start;
    return std::nullopt;
  }
  const size_t end =
      NextBatchEnd(passages_, start, limits.max_batch, limits.budget, limits.estimate);
  const bool whole =
      end < passages_.size() || static_cast<int64_t>(end - start) >= limits.max_batch || closed_;
  if (!whole) return std::nullopt;
  return end;
}

}  // namespace desktop::knowledge
