// The memories found for one query and their rendering as a Markdown block
// that fits a byte budget, for the system message before a chat turn and for
// the memory tools.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONTEXT_PACK_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONTEXT_PACK_H_

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/memory/episode.h"
#include "clients/agent/desktop/internal/memory/fact.h"
#include "clients/agent/desktop/internal/memory/procedure.h"

namespace desktop::memory {

// Marks a block cut at its budget.
inline constexpr std::string_view kTruncatedMarker = "\n...[truncated]";

struct ContextPack {
  std::vector<Fact> facts;
  std::vector<Episode> episodes;
  std::vector<Procedure> procedures;
  // The rendered block, set by the engine's context builders.
  std::string user_prefix;

  // No facts, episodes or procedures (the rendered block is not looked at).
  bool Empty() const { return facts.empty() && episodes.empty() && procedures.empty(); }

  // The sections "## Relevant Facts", "## Past Events", "## Reusable
  // Workflows" and, when user_prefix is set, "## User Context", appended
  // piece by piece while they fit in `budget` bytes. The first piece that
  // does not fit is cut at the last character boundary within the budget and
  // followed by kTruncatedMarker; nothing comes after it. Episode contents
  // longer than 200 bytes are shortened to 200 bytes and "...". A budget of
  // 0 or less renders nothing.
  std::string Render(int budget) const;
};

// "[category] subject predicate object".
std::string Sentence(const Fact& fact);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// character boundary, followed by "..." when anything was cut.
std::string TruncateWithEllipsis(std::string_view text, size_t max_bytes);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONTEXT_PACK_H_
