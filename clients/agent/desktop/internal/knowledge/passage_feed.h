// The passages of one document on their way from the chunker to the
// embedding: the chunker adds them as the text is read, the embedding forms
// its batches from them as soon as a batch is whole, and learns from Close
// that no more will come.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_PASSAGE_FEED_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_PASSAGE_FEED_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "clients/agent/desktop/internal/knowledge/chunker.h"

namespace desktop::knowledge {

// How a batch is cut (NextBatchEnd).
struct BatchLimits {
  int64_t max_batch = 0;
  int64_t budget = 0;
  TokenFunc estimate;
};

class PassageFeed {
 public:
  // An open feed, empty.
  PassageFeed() = default;
  // A closed feed holding `passages`.
  explicit PassageFeed(std::vector<std::string> passages);

  PassageFeed(const PassageFeed&) = delete;
  PassageFeed& operator=(const PassageFeed&) = delete;

  // Appends `passages` (none after Close).
  void Add(std::vector<std::string> passages);
  // No more passages come.
  void Close();

  bool closed() const;
  size_t size() const;

  // The end of the batch that begins at `start`, once it is whole: the
  // passage after it is here, it holds `max_batch` passages, or the feed is
  // closed. `start` itself when the feed is closed with nothing from `start`
  // on. Nothing when it is not whole yet.
  std::optional<size_t> BatchEnd(size_t start, const BatchLimits& limits) const;
  // BatchEnd, waiting until it is whole; nothing once `ctx` has ended.
  std::optional<size_t> WaitForBatch(const base::Context& ctx, size_t start,
                                     const BatchLimits& limits) const;
  // Copies of the passages [start, end), which the feed holds.
  std::vector<std::string> Copy(size_t start, size_t end) const;

 private:
  std::optional<size_t> BatchEndLocked(size_t start, const BatchLimits& limits) const;

  mutable std::mutex mu_;  // guards the fields below
  mutable std::condition_variable grown_;
  std::vector<std::string> passages_;
  bool closed_ = false;
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_PASSAGE_FEED_H_
