// What the knowledge base needs of an embeddings service: vectors for
// passages, with the limits by which it cuts them into requests.
//
// One embedder serves every import and every query at once, so Embed must
// be safe to call from several threads.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"

namespace desktop::knowledge {

using Vector = std::vector<float>;

class Embedder {
 public:
  virtual ~Embedder() = default;

  // The nominal vector length.
  virtual int64_t Dimension() const = 0;
  // One vector per text, in the order of the texts.
  virtual base::Result<std::vector<Vector>> Embed(const base::Context& ctx,
                                                  const std::vector<std::string>& texts) = 0;
  // The most texts sent in one request.
  virtual int64_t MaxBatchSize() const = 0;
  // The estimated-token budget of one request.
  virtual int64_t MaxInputTokens() const = 0;
  // The model identifier sent with each request.
  virtual std::string ModelName() const = 0;
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBEDDER_H_
