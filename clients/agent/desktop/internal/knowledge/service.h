// The knowledge service: the user's private library of imported documents.
//
// Importing copies a file into the service's folder ("knowledge/files/<id>/"
// in the data folder), records it in the retrieval store ("knowledge/
// db.sqlite") and indexes it: text extraction, chunking, embedding and the
// storing of the chunks, each stage checkpointed in the document's folder so
// that a second IndexDocument resumes where the first stopped. Queries rank
// the stored chunks with the retriever and return citations.
//
// Every operation may run concurrently with every other. The embedder, the
// retriever built around it and the progress callback are swapped under the
// service's reader/writer lock while imports and queries run; an import sees
// a newly installed embedder from its next batch on. The process uses one
// service (DefaultService); NewService makes independent ones for tests.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sync/semaphore.h"
#include "clients/agent/desktop/internal/knowledge/chunker.h"
#include "clients/agent/desktop/internal/knowledge/embedder.h"
#include "clients/agent/desktop/internal/knowledge/passage_feed.h"
#include "retrieval/retriever/retriever.h"
#include "retrieval/storage/storage.h"

namespace desktop::knowledge {

using Document = retrieval::storage::Document;
using Chunk = retrieval::storage::Chunk;

// "textbook", "syllabus", "notes", "past_paper", "lecture" or "generic" are
// the types the tools offer; any other text is kept as given.
using DocumentType = std::string;

inline constexpr char kVectorIndexType[] = "sifta_hybrid";

// The embedding requests of a service's imports in flight at once, all
// documents together. A book's requests go out while its text is read, one
// as soon as its batch is whole: a thousand pages make 30 or so, one every
// 150 ms or so, so eight in flight keep up with an endpoint that takes half
// a second a reply, and a book read before (a resume) takes four or five
// rounds of the endpoint's latency instead of thirty. An endpoint sees no
// more than this many requests of the program at once however many
// documents are imported; a request refused for its rate (429) keeps its
// place through its retry waits, so an endpoint at its limit is not met by
// more requests while it recovers.
inline constexpr int kEmbedRequestsInFlight = 8;

// Called with (document id, stage, current, total) at each stage of an
// indexing run; may be called from several imports' threads at once.
using ProgressCallback = std::function<void(const std::string& id, const std::string& stage,
                                            int64_t current, int64_t total)>;

// An external vector index; the service does not use one.
class VectorIndex {
 public:
  virtual ~VectorIndex() = default;
};

struct ImportRequest {
  std::string file_path;
  std::string name;
  DocumentType doc_type;
};

// An import's document (status "error" with its text on an indexing failure,
// its last stage with the text when the disk was full; empty when the import
// failed before the record existed) and its outcome.
struct ImportOutcome {
  Document document;
  base::Status status;
};

struct ImportBatchOutcome {
  std::vector<Document> documents;  // in request order
  base::Status status;              // the first failure to arrive
};

struct QueryOptions {
  std::string query;
  DocumentType doc_type;  // empty: every type
  int64_t top_k = 0;      // 0 or less: 5
};

// One retrieved passage with its source.
struct Citation {
  std::string document_name;
  std::string document_type;
  std::string section;
  int64_t page = 0;
  std::string text;
};

struct KBStats {
  int64_t document_count = 0;
  int64_t chunk_count = 0;
  double avg_chunk_size = 0;
  std::string index_type;
  std::string embedding_model;
  int64_t embedding_dimension = 0;
  std::vector<Document> failed_documents;
};

struct ServiceOptions {
  // The data folder; empty: the program's (desktop::paths::DataDir).
  std::filesystem::path data_dir;
  // The most bytes one imported file may have.
  int64_t max_import_bytes = int64_t{1} << 30;
  retrieval::retriever::RetrieverOptions retriever;
};

class Service {
 public:
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Installs an embedder (null: none) and rebuilds the retriever around it.
  void SetEmbedder(std::shared_ptr<Embedder> embedder);
  void SetProgressCallback(ProgressCallback callback);
  // Logs that it is ignored and changes nothing.
  void SetVectorIndex(std::shared_ptr<VectorIndex> index);
  std::string VectorIndexType() const { return kVectorIndexType; }

  ImportOutcome ImportDocument(const base::Context& ctx, const std::string& file_path,
                               const std::string& name, const DocumentType& doc_type);
  // Three imports at a time.
  ImportBatchOutcome ImportDocuments(const base::Context& ctx,
                                     const std::vector<ImportRequest>& requests);
  // Runs (or resumes) the indexing stages of a recorded document. `ctx` is
  // checked between stages and stops the embedding requests and their retry
  // waits; a cancelled run leaves the document unfinished (not "error"), so
  // that it is resumed later.
  base::Status IndexDocument(const base::Context& ctx, const std::string& id);
  // Finishes the imports a stopped program, or a full disk, left unfinished:
  // each document whose record was neither "indexed" nor "error" when the
  // service opened is indexed again. Documents imported since are never touched (their own
  // import indexes them), and a second call finds nothing left. A cancelled
  // `ctx` stops it before the next document; the rest wait for the next
  // start. Returns the first failure after trying them all.
  base::Status ResumeImports(const base::Context& ctx);

  base::Result<std::vector<Citation>> Query(const base::Context& ctx, const QueryOptions& options);
  base::Result<std::vector<Document>> ListDocuments(int64_t limit, int64_t offset);
  base::Result<std::vector<Document>> ListDocumentsFiltered(const DocumentType& doc_type,
                                                            const std::string& search,
                                                            int64_t limit, int64_t offset);
  base::Result<Document> GetDocument(const base::Context& ctx, const std::string& id);
  base::Result<int64_t> CountChunks(const std::string& id);
  base::Status DeleteDocument(const base::Context& ctx, const std::string& id);
  // The figures gathered before a store failure are kept beside the error.
  base::Result<KBStats> GetStats(const base::Context& ctx, KBStats* partial = nullptr);
  base::Result<std::vector<Document>> ListFailedDocuments(const base::Context& ctx);

  // Returns the log to standard error and closes the store.
  base::Status Close();

  const std::filesystem::path& root_dir() const { return root_dir_; }
  // The folder of one document.
  std::filesystem::path DocumentDir(std::string_view id) const;
  std::shared_ptr<retrieval::storage::Storage> store() const { return store_; }

 private:
  friend base::Result<std::unique_ptr<Service>> NewService(ServiceOptions options);
  Service(std::shared_ptr<retrieval::storage::Storage> store, std::filesystem::path root_dir,
          ServiceOptions options, std::vector<std::string> unfinished);

  std::shared_ptr<Embedder> embedder() const;
  std::shared_ptr<retrieval::retriever::Retriever> retriever() const;
  // Logs the report, then calls the callback.
  void Report(const std::string& id, const std::string& stage, int64_t current, int64_t total);
  // Marks the document failed (record, stage file, report) and returns the
  // error as "index document <id>: <error>". A full disk (OutOfSpace) is no
  // failure of the document: the record keeps its stage with the error's
  // text, the stage file is left as it is, and the next start's resume
  // finishes the document.
  base::Error Fail(const std::string& id, base::Error error);
  // Reads a document, cuts its passages (into `feed` too as they come, when
  // set) and writes its text and passages beside it; the passages.
  base::Result<std::vector<Chunk>> ReadAndCut(const base::Context& ctx, const Document& doc,
                                              const std::filesystem::path& dir, PassageFeed* feed);
  // Cuts the passages of the text a run before this one read.
  base::Result<std::vector<Chunk>> CutSavedText(const std::string& id,
                                                const std::filesystem::path& dir);
  // The chunks of `passages`, in order, written to the chunks file; none is
  // a failure of the document.
  base::Result<std::vector<Chunk>> SavePassages(const std::string& id,
                                                const std::filesystem::path& dir,
                                                std::vector<std::string> passages);
  // The embedding of one document (index_document.cpp).
  class EmbedRun;
  base::Status CopySource(const std::string& from, const std::filesystem::path& to);

  const std::shared_ptr<retrieval::storage::Storage> store_;
  const std::filesystem::path root_dir_;
  const ServiceOptions options_;
  const Chunker chunker_;

  mutable std::shared_mutex mu_;  // guards embedder_, retriever_, progress_callback_
  std::shared_ptr<Embedder> embedder_;
  std::shared_ptr<retrieval::retriever::Retriever> retriever_;
  ProgressCallback progress_callback_;

  // Shared by every import's embedding requests (kEmbedRequestsInFlight).
  base::Semaphore embed_slots_{kEmbedRequestsInFlight};

  std::mutex unfinished_mu_;  // guards unfinished_
  // Documents left unfinished by an earlier run, until ResumeImports takes them.
  std::vector<std::string> unfinished_;
};

// Opens the store in the data folder's "knowledge" folder, switches the
// knowledge log to "logs/knowledge.log" and builds a keyword-only service.
base::Result<std::unique_ptr<Service>> NewService(ServiceOptions options = {});

// The process's one service: opened on first use (a failure is returned and
// the next call tries again), the same service on every later call.
base::Result<std::shared_ptr<Service>> DefaultService();

// True when `error` says the disk, or the database on it, had no room: an
// import that meets it is interrupted, not failed, and resumes at the next
// start.
bool OutOfSpace(const base::Error& error);

// The citations as a reference block for the model; empty for none.
std::string FormatCitations(const std::vector<Citation>& citations);

// The display name: the trimmed name, its last path part when it holds "/"
// or "\", or the file's base name when blank.
std::string DisplayName(std::string_view name, std::string_view file_path);
// The type an extension implies: "notes" for .md, .markdown and .txt,
// "textbook" for .pdf, "generic" otherwise (letter case ignored).
DocumentType TypeFromPath(std::string_view file_path);
// The extension with its dot in its own letter case; "" without one.
std::string ContentTypeFromPath(std::string_view file_path);
// The text after the last "/" or "\" once trailing ones are stripped.
std::string PathBase(std::string_view path);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_H_
