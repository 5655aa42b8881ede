// A bounded capture of one output stream of a child process.
//
// Keeps the first `head` bytes and the last `tail` bytes of everything
// appended and counts the bytes dropped between them, so a command that
// prints gigabytes costs at most head + tail bytes of memory while both the
// beginning and the end of its output survive.
#ifndef BASE_PROCESS_OUTPUT_BUFFER_H_
#define BASE_PROCESS_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::process {

struct OutputLimit {
  size_t head = 1 << 20;
  size_t tail = 1 << 20;
};

class OutputBuffer {
 public:
  explicit OutputBuffer(OutputLimit limit = {}) : limit_(limit) {}

  void Append(std::string_view data);

  // Every byte appended, when nothing was dropped; otherwise the head
  // followed directly by the tail (the caller marks the gap if it wants one).
  std::string Text() const;
  uint64_t total_bytes() const { return total_; }
  uint64_t dropped_bytes() const;

 private:
  OutputLimit limit_;
  std::string head_;
  // Holds at least the last limit_.tail bytes after the head; trimmed to that
  // size once it grows to twice the limit, so appends stay amortised O(n).
  std::string tail_;
  uint64_t total_ = 0;
};

}  // namespace base::process

#endif  // BASE_PROCESS_OUTPUT_BUFFER_H_
