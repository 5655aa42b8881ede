#include "base/process/output_buffer.h"

#include <algorithm>

namespace base::process {

void OutputBuffer::Append(std::string_view data) {
  total_ += data.size();
  if (head_.size() < limit_.head) {
    size_t n = std::min(limit_.head - head_.size(), data.size());
    head_.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  if (data.empty() || limit_.tail == 0) return;
  if (data.size() >= limit_.tail) {
    tail_.assign(data.substr(data.size() - limit_.tail));
    return;
  }
  tail_.append(data);
  if (tail_.size() >= 2 * limit_.tail) tail_.erase(0, tail_.size() - limit_.tail);
}

std::string OutputBuffer::Text() const {
  std::string out = head_;
  if (tail_.size() > limit_.tail) {
    out.append(tail_, tail_.size() - limit_.tail);
  } else {
    out.append(tail_);
  }
  return out;
}

uint64_t OutputBuffer::dropped_bytes() const {
  uint64_t kept = head_.size() + std::min(tail_.size(), limit_.tail);
  return total_ - kept;
}

}  // namespace base::process
