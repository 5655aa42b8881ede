// The retrieval library's small public entry points.
#ifndef RETRIEVAL_RAG_RAG_H_
#define RETRIEVAL_RAG_RAG_H_

#include <filesystem>
#include <memory>

#include "base/error/error.h"
#include "retrieval/embedder/embedder.h"
#include "retrieval/retriever/retriever.h"
#include "retrieval/storage/storage.h"

namespace retrieval::rag {

// Opens (creating when missing) the retrieval store at `path`; on failure no
// store exists.
base::Result<std::unique_ptr<storage::Storage>> NewStorage(const std::filesystem::path& path);

// A retriever over `store`: keyword mode without an embedder, hybrid with one.
std::unique_ptr<retriever::Retriever> NewRetriever(std::shared_ptr<storage::Storage> store,
                                                   std::shared_ptr<embedder::Embedder> embedder);

}  // namespace retrieval::rag

#endif  // RETRIEVAL_RAG_RAG_H_
