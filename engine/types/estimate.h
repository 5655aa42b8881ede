// Token estimates: the one heuristic every budget in the engine goes through.
//
// White space (space, tab, line feed, carriage return) is free; each run of
// other ASCII characters costs its length divided by three, rounded up; every
// other code point (each invalid UTF-8 byte counts as one) costs one.
#ifndef ENGINE_TYPES_ESTIMATE_H_
#define ENGINE_TYPES_ESTIMATE_H_

#include <cstdint>
#include <string_view>

#include "engine/types/types.h"

namespace engine::types {

using EstimatorFunc = int64_t (*)(std::string_view text);

int64_t HeuristicEstimator(std::string_view text);

// Replaces the estimator used by EstimateTokens (nullptr restores the
// heuristic). Meant for start-up and tests.
void SetEstimator(EstimatorFunc estimator);
// The estimate through the replaceable estimator.
int64_t EstimateTokens(std::string_view text);

// The cost of one message: its content, role, reasoning and every tool call's
// name and input. The call id, offered tools, tool choice and time are free.
int64_t MessageTokens(const Message& message);

namespace internal {

// Space, tab, line feed and carriage return: the white space that costs nothing.
bool IsFreeSpace(unsigned char c);

}  // namespace internal

}  // namespace engine::types

#endif  // ENGINE_TYPES_ESTIMATE_H_
