/*
 * Turns text into token counts in a single pass, and adds up the parts of a message through
 * whichever estimator is installed.
 */
#include "engine/types/estimate.h"

#include <atomic>

#include "base/text/utf8.h"

namespace engine::types {
namespace {

std::atomic<EstimatorFunc> g_estimator{nullptr};

}  // namespace

namespace internal {

bool IsFreeSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace internal

int64_t HeuristicEstimator(std::string_view text) {
  int64_t total = 0;
  int64_t run = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (internal::IsFreeSpace(c)) {
        // Adding 2 before dividing rounds up: 4 letters give 2. An empty run gives 0, so repeated
        // blanks cost nothing.
        total += (run + 2) / 3;
        run = 0;
      } else {
        ++run;
      }
      ++i;
      continue;
    }
    // The pending ASCII run is closed before the code point adds its 1.
    total += (run + 2) / 3 + 1;
    run = 0;
    i += base::text::DecodeRune(text.substr(i)).size;
  }
  return total + (run + 2) / 3;
}

void SetEstimator(EstimatorFunc estimator) { g_estimator.store(estimator); }

int64_t EstimateTokens(std::string_view text) {
  // The pointer is loaded once, so the null check and the call see the same estimator.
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
