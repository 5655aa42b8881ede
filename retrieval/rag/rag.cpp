#include "retrieval/rag/rag.h"

namespace retrieval::rag {

base::Result<std::unique_ptr<storage::Storage>> NewStorage(const std::filesystem::path& path) {
  return storage::NewStorage(path);
}

}  // namespace retrieval::rag
