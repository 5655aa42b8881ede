// The fixed texts of compaction: the notices that stand for removed rounds
// and the built-in instruction of the summariser.
#ifndef ENGINE_COMPACT_TEXTS_H_
#define ENGINE_COMPACT_TEXTS_H_

#include <cstdint>
#include <string>

namespace engine::compact {

// The instruction put in front of the transcript when no prompt is configured.
extern const char kDefaultSummarizerPrompt[];

// "[COMPACTED] ..." notice, two line feeds, then the summary.
std::string SummaryNotice(int64_t rounds, int64_t messages, const std::string& summary);
// "[Context compacted: ...]" notice of Trim.
std::string TrimNotice(int64_t rounds, int64_t messages);

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_TEXTS_H_
