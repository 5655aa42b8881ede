#include "engine/types/estimate.h"

#include <atomic>

namespace engine::types {
namespace {

std::atomic<EstimatorFunc> g_estimator{nullptr};

bool IsFreeSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the UTF-8 sequence starting at text[i], or 1 for an invalid byte.
size_t SequenceLength(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t len;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return 1;
  }
  if (i + len > text.size()) return 1;
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return len;
}

}  // namespace

int64_t HeuristicEstimator(std::string_view text) {
  int64_t total = 0;
  int64_t run = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (IsFreeSpace(c)) {
        total += (run + 2) / 3;
        run = 0;
      } else {
        ++run;
      }
      ++i;
      continue;
    }
    total += (run + 2) / 3 + 1;
    run = 0;
    i += SequenceLength(text, i);
  }
  return total + (run + 2) / 3;
}

void SetEstimator(EstimatorFunc estimator) { g_estimator.store(estimator); }

int64_t EstimateTokens(std::string_view text) {
  EstimatorFunc f = g_estimator.load(std::memory_order_relaxed);
  return f != nullptr ? f(text) : HeuristicEstimator(text);
}

int64_t MessageTokens(const Message& message) {
  int64_t total = EstimateTokens(message.content) + EstimateTokens(message.role) +
                  EstimateTokens(message.reasoning_content);
  for (const ToolCall& call : message.tool_calls) {
    total += EstimateTokens(call.name) + EstimateTokens(call.input);
  }
  return total;
}

}  // namespace engine::types
