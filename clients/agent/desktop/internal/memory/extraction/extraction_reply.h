// The memory-extraction model's reply: a JSON object with the fact changes
// to make ("facts") and the turn's episode ("episode"), both optional.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_EXTRACTION_REPLY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_EXTRACTION_REPLY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"
#include "clients/agent/desktop/internal/memory/fact.h"

namespace desktop::memory {

struct DecodedChange {
  FactChange change;
  int64_t expires_in_days = 0;
};

// The episode of the reply in the result and its fact changes in `changes`;
// a JSON null is an empty extraction. Errors start with "parse extraction".
base::Result<MemoryExtraction> DecodeExtractionReply(std::string_view text,
                                                     std::vector<DecodedChange>* changes);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_EXTRACTION_REPLY_H_
