#include "engine/shell/output.h"

#include "base/text/trim.h"

namespace engine::shell {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string TruncateOutput(std::string_view text) {
  if (text.size() <= kOutputLimit) return std::string(text);
  size_t head = kOutputHead;
  while (head > 0 && IsContinuation(text[head])) --head;
  size_t budget = kOutputLimit - kTruncationNotice.size() - head;
  size_t tail = text.size() - budget;
  while (tail < text.size() && IsContinuation(text[tail])) ++tail;
  std::string out;
  out.reserve(head + kTruncationNotice.size() + (text.size() - tail));
  out.append(text.substr(0, head));
  out.append(kTruncationNotice);
  out.append(text.substr(tail));
  return out;
}

std::string JoinNonEmpty(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    std::string_view t = base::text::TrimSpace(part);
    if (t.empty()) continue;
    if (!out.empty()) out.append("; ");
    out.append(t);
  }
  return out;
}

}  // namespace engine::shell
