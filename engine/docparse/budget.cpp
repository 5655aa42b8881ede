#include "engine/docparse/budget.h"

#include <fmt/format.h>

namespace engine::docparse::internal {

base::Status Budget::Add(std::string_view member, uint64_t& member_total, uint64_t n) {
  member_total += n;
  total_ += n;
  if (member_total > limits_.max_member_bytes) {
    return base::Fail(fmt::format("member \"{}\" decompresses to more than {} bytes", member,
                                  limits_.max_member_bytes),
                      base::ErrorKind::kTooLarge);
  }
  if (total_ > limits_.max_document_bytes) {
    return base::Fail(
        fmt::format("document decompresses to more than {} bytes", limits_.max_document_bytes),
        base::ErrorKind::kTooLarge);
  }
  return base::Ok();
}

base::Error Budget::TextTooLarge() const {
  return base::Error(fmt::format("document text exceeds {} bytes", limits_.max_document_bytes),
                     base::ErrorKind::kTooLarge);
}

}  // namespace engine::docparse::internal
