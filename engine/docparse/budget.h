// Counts what one document decompresses to against its Limits, so that a small
// archive or compound file cannot make a reader hold gigabytes.
#ifndef ENGINE_DOCPARSE_BUDGET_H_
#define ENGINE_DOCPARSE_BUDGET_H_

#include <cstdint>
#include <string_view>

#include "base/error/error.h"
#include "engine/docparse/docparse.h"

namespace engine::docparse::internal {

class Budget {
 public:
  explicit Budget(const Limits& limits) : limits_(limits) {}

  const Limits& limits() const { return limits_; }
  uint64_t max_text() const { return limits_.max_document_bytes; }

  // Counts `n` more bytes of the member or stream `member`, whose count so far
  // is `member_total` (updated here). Fails with kTooLarge past either bound.
  base::Status Add(std::string_view member, uint64_t& member_total, uint64_t n);

  // The error of a document whose text grew past max_text().
  base::Error TextTooLarge() const;

 private:
  Limits limits_;
  uint64_t total_ = 0;  // bytes decompressed so far, all members together
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_BUDGET_H_
