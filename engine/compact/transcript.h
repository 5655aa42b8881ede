// Rendering the rounds to be summarised as a plain-text transcript for the
// summariser, and shortening its answer. Every message is bounded (2000 code
// points, tool-call inputs 200) and the transcript by a token budget that
// keeps the newest messages.
#ifndef ENGINE_COMPACT_TRANSCRIPT_H_
#define ENGINE_COMPACT_TRANSCRIPT_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "engine/types/types.h"

namespace engine::compact {

inline constexpr int64_t kMaxRenderedContentRunes = 2000;
inline constexpr int64_t kMaxRenderedToolInputRunes = 200;

// The transcript of `messages` within `budget` estimated tokens, newest kept
// first. A compaction notice at the head (an earlier summary) is always
// written, so summaries chain. "(nothing to summarize)" when nothing renders.
std::string RenderTranscript(std::span<const types::Message> messages, int64_t budget);

// One message; the empty text for a role that is not rendered. `tool_names`
// maps call ids to tool names for tool results.
std::string RenderMessage(const types::Message& message,
                          const std::map<std::string, std::string>& tool_names);

// The longest prefix of `text` whose estimate is at most `budget`, followed
// by "\n[... summary truncated ...]"; `text` itself when it fits or the
// budget is 0 or less. The cut falls between code points.
std::string TruncateToTokenBudget(std::string_view text, int64_t budget);

// A user message that starts (after white space) with "[COMPACTED]" or
// "[Context compacted".
bool IsCompactionNotice(const types::Message& message);

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_TRANSCRIPT_H_
