#include "clients/agent/desktop/services/app/update/version.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/text/trim.h"

namespace desktop::update {
namespace {

std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

uint64_t LeadingNumber(std::string_view part) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
  }
  return n;
}

}  // namespace

std::string NormalizeVersion(std::string_view v) {
  v = base::text::TrimSpace(v);
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return std::string(v);
}

int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<std::string_view> pa = SplitDots(a);
  std::vector<std::string_view> pb = SplitDots(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    uint64_t x = i < pa.size() ? LeadingNumber(pa[i]) : 0;
    uint64_t y = i < pb.size() ? LeadingNumber(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace desktop::update
