// The knowledge base's token estimate: the text's length in UTF-8 bytes
// divided by four, rounded down ("abc" is 0, 2048 bytes are 512).
//
// Used for passage sizes and embedding batches alike, so both agree and no
// tokenizer is needed. It counts bytes, so Chinese text (3 bytes a
// character) is estimated at about one token per character.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_BYTE_ESTIMATE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_BYTE_ESTIMATE_H_

#include <cstdint>
#include <string_view>

namespace desktop::knowledge {

inline int64_t EstimateTokens(std::string_view text) {
  return static_cast<int64_t>(text.size() / 4);
}

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_BYTE_ESTIMATE_H_
