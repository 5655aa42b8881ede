// Reading the knowledge base: retrieval with citations, the document lists,
// statistics, and deletion of a document with its folder.
#include <fmt/core.h>

#include "base/fs/remove_all.h"
#include "clients/agent/desktop/internal/knowledge/service.h"

namespace desktop::knowledge {
namespace {

namespace stdfs = std::filesystem;

// A document id that names exactly one folder entry below "files".
// A ':' is refused too: on Windows "C:x" joined to a folder names drive C
// instead of a folder inside it.
bool IsPlainSegment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

base::Result<std::vector<Citation>> Service::Query(const base::Context& ctx,
                                                   const QueryOptions& options) {
  ASSIGN_OR_RETURN(std::vector<retrieval::storage::SearchResult> results,
                   retriever()->Search(ctx, {.query = options.query, .top_k = options.top_k}));
  std::vector<Citation> citations;
  for (const retrieval::storage::SearchResult& r : results) {
    base::Result<std::optional<Document>> doc = store_->GetDocument(r.chunk.document_id);
    if (!doc || !doc->has_value()) continue;
    const Document& d = **doc;
    if (!options.doc_type.empty() && options.doc_type != d.doc_type) continue;
    citations.push_back({d.name, d.doc_type, r.chunk.section, r.chunk.page, r.chunk.text});
  }
  return citations;
}

base::Result<std::vector<Document>> Service::ListDocuments(int64_t limit, int64_t offset) {
  return store_->ListDocuments({.limit = limit, .offset = offset});
}

base::Result<std::vector<Document>> Service::ListDocumentsFiltered(const DocumentType& doc_type,
                                                                   const std::string& search,
                                                                   int64_t limit, int64_t offset) {
  retrieval::storage::DocumentQuery query{.search = search, .limit = limit, .offset = offset};
  if (!doc_type.empty()) query.filters["type"] = {doc_type};
  return store_->ListDocuments(query);
}

base::Result<Document> Service::GetDocument(const base::Context& /*ctx*/, const std::string& id) {
  ASSIGN_OR_RETURN(std::optional<Document> doc, store_->GetDocument(id));
  if (!doc)
    return base::Fail(fmt::format("document not found: {}", id), base::ErrorKind::kNotFound);
  return std::move(*doc);
}

base::Result<int64_t> Service::CountChunks(const std::string& id) {
  return store_->CountChunksByDocument(id);
}

base::Status Service::DeleteDocument(const base::Context& /*ctx*/, const std::string& id) {
  base::Result<std::optional<Document>> doc = store_->GetDocument(id);
  RETURN_IF_ERROR(store_->DeleteDocument(id), "delete record");
  if (!doc || !doc->has_value() || (**doc).storage_path.empty()) return base::Ok();
  // Only the document's own folder is removed, whatever the record's storage
  // path says: an older or edited record must not point the removal at a
  // folder outside the knowledge base.
  if (!IsPlainSegment(id)) return base::Ok();
  // A link, the folder itself or one inside, is removed as the link, never
  // followed.
  (void)base::fs::RemoveAll(DocumentDir(id));
  return base::Ok();
}

base::Result<KBStats> Service::GetStats(const base::Context& ctx, KBStats* partial) {
  KBStats stats;
  auto fail = [&](base::Error e) -> base::Result<KBStats> {
    if (partial != nullptr) *partial = stats;
    return base::Fail(std::move(e));
  };
  base::Result<int64_t> documents = store_->CountDocuments({});
  if (!documents) return fail(std::move(documents).error());
  stats.document_count = *documents;
  base::Result<int64_t> chunks = store_->CountChunks();
  if (!chunks) return fail(std::move(chunks).error());
  stats.chunk_count = *chunks;
  base::Result<double> average = store_->AvgChunkTextLength();
  if (!average) return fail(std::move(average).error());
  stats.avg_chunk_size = *average;
  stats.index_type = kVectorIndexType;
  if (std::shared_ptr<Embedder> e = embedder()) {
    stats.embedding_model = e->ModelName();
    stats.embedding_dimension = e->Dimension();
  }
  base::Result<std::vector<Document>> failed = ListFailedDocuments(ctx);
  if (!failed) return fail(std::move(failed).error());
  stats.failed_documents = std::move(*failed);
  if (partial != nullptr) *partial = stats;
  return stats;
}

base::Result<std::vector<Document>> Service::ListFailedDocuments(const base::Context& /*ctx*/) {
  retrieval::storage::DocumentQuery query;
  query.filters["status"] = {"error"};
  return store_->ListDocuments(query);
}

std::string FormatCitations(const std::vector<Citation>& citations) {
  if (citations.empty()) return "";
  std::string out = "## References (from your knowledge base)\n";
  for (size_t i = 0; i < citations.size(); ++i) {
    const Citation& c = citations[i];
    out += fmt::format("[{}] {}", i + 1, c.document_name);
    if (!c.section.empty()) out += ", " + c.section;
    if (c.page > 0) out += fmt::format(", p.{}", c.page);
    out += ": \"" + c.text + "\"\n";
  }
  return out;
}

}  // namespace desktop::knowledge
