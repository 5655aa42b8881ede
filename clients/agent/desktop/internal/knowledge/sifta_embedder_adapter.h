// Hands the knowledge base's embedder to the retriever: every call of the
// retriever's embedder interface is forwarded unchanged.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SIFTA_EMBEDDER_ADAPTER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SIFTA_EMBEDDER_ADAPTER_H_

#include <memory>

#include "clients/agent/desktop/internal/knowledge/embedder.h"
#include "retrieval/embedder/embedder.h"

namespace desktop::knowledge {

class SiftaEmbedderAdapter final : public retrieval::embedder::Embedder {
 public:
  // `inner` must not be null; the adapter shares it with the knowledge base,
  // which may replace its own while a search still holds this one.
  explicit SiftaEmbedderAdapter(std::shared_ptr<knowledge::Embedder> inner)
      : inner_(std::move(inner)) {}

  int64_t Dimension() const override { return inner_->Dimension(); }
  base::Result<std::vector<retrieval::embedder::Vector>> Embed(
      const base::Context& ctx, const std::vector<std::string>& texts) override {
    return inner_->Embed(ctx, texts);
  }
  int64_t MaxBatchSize() const override { return inner_->MaxBatchSize(); }
  std::string ModelName() const override { return inner_->ModelName(); }

 private:
  std::shared_ptr<knowledge::Embedder> inner_;
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SIFTA_EMBEDDER_ADAPTER_H_
