// The two embeddings-client settings the program uses: the built-in
// embedder over the hosted gateway (installed at every model bootstrap) and
// the one the user configures. Both announce 1536 dimensions, send at most
// 100 texts and 30,000 estimated tokens per request, and give a request
// 120 seconds.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_CONFIGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_CONFIGS_H_

#include <string>

#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"

namespace desktop::knowledge {

inline constexpr char kBuiltinEmbeddingModel[] = "Qwen3-VL-Embedding-8B";
inline constexpr char kDefaultEmbeddingModel[] = "text-embedding-3-small";
inline constexpr char kDefaultEmbeddingBaseUrl[] = "https://api.openai.com/v1";

// The gateway's key and base address, with the built-in model.
OpenAIEmbedderConfig BuiltinEmbedderConfig(std::string gateway_api_key,
                                           std::string gateway_base_url);

// The user's settings: an empty base address means the public OpenAI API,
// an empty model "text-embedding-3-small"; the key may be empty.
OpenAIEmbedderConfig ConfiguredEmbedderConfig(std::string base_url, std::string api_key,
                                              std::string model);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_CONFIGS_H_
