// What the retriever needs to turn text into vectors: the embedding service
// behind it is the program's choice (the knowledge base hands in an adapter
// over its own embeddings client).
//
// Implementations are shared by every search running at once, so Embed must
// be safe to call from several threads.
#ifndef RETRIEVAL_EMBEDDER_EMBEDDER_H_
#define RETRIEVAL_EMBEDDER_EMBEDDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"

namespace retrieval::embedder {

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
  virtual std::string ModelName() const = 0;
};

}  // namespace retrieval::embedder

#endif  // RETRIEVAL_EMBEDDER_EMBEDDER_H_
