// A closable queue between threads, in the manner of a Go channel.
//
// With capacity 0 (the default) the channel is unbuffered: Send returns only
// after a receiver has taken the value, so a producer advances in step with
// its consumer. Close wakes every waiter; receivers drain what is left, then
// get nullopt. Sending on a closed channel returns false and drops the value.
#ifndef BASE_SYNC_CHANNEL_H_
#define BASE_SYNC_CHANNEL_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/context/context.h"

namespace base {

template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool Send(T value) {
    std::unique_lock lock(mu_);
    // Buffered: wait for room. Unbuffered: one value in flight at a time.
    size_t room = capacity_ == 0 ? 1 : capacity_;
    not_full_.wait(lock, [&] { return closed_ || queue_.size() < room; });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    uint64_t ticket = ++sent_;
    not_empty_.notify_one();
    if (capacity_ == 0) {
      taken_cv_.wait(lock, [&] { return taken_ >= ticket || closed_; });
      return taken_ >= ticket;
    }
    return true;
  }

  // Sends the values in order, waking a receiver once for each run of them
  // queued together where Send wakes one per value; `values` is left empty.
  // While the channel is full it waits for half of it to drain, not for
  // each single place. False when the channel closed first: the values not
  // yet queued are dropped. On an unbuffered channel this is one Send per
  // value.
  bool SendAll(std::vector<T>& values) {
    bool sent = true;
    if (capacity_ == 0) {
      for (T& value : values) {
        if (!Send(std::move(value))) {
          sent = false;
          break;
        }
      }
      values.clear();
      return sent;
    }
    std::unique_lock lock(mu_);
    size_t next = 0;
    while (next < values.size()) {
      not_full_.wait(lock, [&] {
        return closed_ || queue_.size() <= capacity_ / 2 ||
               queue_.size() + (values.size() - next) <= capacity_;
      });
      if (closed_) {
        sent = false;
        break;
      }
      const size_t n = std::min(capacity_ - queue_.size(), values.size() - next);
      for (size_t i = 0; i < n; ++i) queue_.push_back(std::move(values[next + i]));
      next += n;
      sent_ += n;
      if (n == 1) {
        not_empty_.notify_one();
      } else {
        not_empty_.notify_all();
      }
    }
    values.clear();
    return sent;
  }

  // Blocks until a value arrives or the channel is closed and drained.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    return PopLocked();
  }

  // Like Receive, but also returns nullopt, with *cancelled set, when `ctx`
  // ends first.
  std::optional<T> Receive(const Context& ctx, bool* cancelled) {
    *cancelled = false;
    {
      // A value already queued is taken without arming the context's wake-up,
      // so a consumer that keeps up with a buffered stream never sleeps.
      std::lock_guard lock(mu_);
      if (!queue_.empty()) return PopLocked();
    }
    auto wake = ctx.OnCancel([this] {
      std::lock_guard lock(mu_);
      not_empty_.notify_all();
    });
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty() || ctx.Done(); });
    if (queue_.empty() && !closed_) {
      *cancelled = true;
      return std::nullopt;
    }
    return PopLocked();
  }

  // Returns at once: a value, or nullopt when none is ready.
  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    return PopLocked();
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
    taken_cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  std::optional<T> PopLocked() {
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    if (capacity_ == 0) {
      not_full_.notify_one();
      taken_cv_.notify_all();
    } else if (queue_.size() + 1 == capacity_ || queue_.size() == capacity_ / 2) {
      // Room for a Send once the channel is no longer full, for a SendAll
      // once it is half empty; a wake-up per value would cost a sender that
      // waits on a slow receiver two switches per value.
      not_full_.notify_all();
    }
    return value;
  }

  const size_t capacity_;
  // Guards every field below.
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable taken_cv_;
  std::deque<T> queue_;
  uint64_t sent_ = 0;
  uint64_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace base

#endif  // BASE_SYNC_CHANNEL_H_
