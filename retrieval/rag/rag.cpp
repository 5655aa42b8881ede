/*
 * Forwards to the storage and retriever libraries: the storage result, error included, is returned
 * unchanged, and the retriever receives the caller's shared pointers by move.
 */
#include "retrieval/rag/rag.h"

namespace retrieval::rag {

base::Result<std::unique_ptr<storage::Storage>> NewStorage(const std::filesystem::path& path) {
  return storage::NewStorage(path);
}

std::unique_ptr<retriever::Retriever> NewRetriever(std::shared_ptr<storage::Storage> store,
                                                   std::shared_ptr<embedder::Embedder> embedder) {
  return std::make_unique<retriever::Retriever>(std::move(store), std::move(embedder));
}

}  // namespace retrieval::rag
