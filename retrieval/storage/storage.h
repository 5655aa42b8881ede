// The retrieval store: imported documents, their chunks with optional
// vectors, and two wiki tables, in one SQLite file.
//
// Any number of threads may call one store at once. Reads run on the
// caller's thread; every write is queued to the store's single writer task
// and the call waits for its outcome. Operations giving "a record or none"
// return std::nullopt (and no error) when no row matched.
#ifndef RETRIEVAL_STORAGE_STORAGE_H_
#define RETRIEVAL_STORAGE_STORAGE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "retrieval/storage/records.h"

namespace retrieval::storage {

class Storage {
 public:
  virtual ~Storage() = default;

  // Average LENGTH (characters) of the chunks' text; 0 without chunks.
  virtual base::Result<double> AvgChunkTextLength() = 0;
  // Answers every queued write, stops the writer task and closes the file.
  // Every later write fails with "storage closed".
  virtual base::Status Close() = 0;
  virtual base::Result<int64_t> CountChunks() = 0;
  virtual base::Result<int64_t> CountChunksByDocument(std::string_view document_id) = 0;
  virtual base::Result<int64_t> CountDocuments(const DocumentQuery& query) = 0;
  // Chunks whose document no longer exists.
  virtual base::Result<int64_t> CountOrphanChunks() = 0;
  // A number that changes whenever the stored chunks may have changed, by
  // this store's writes or by any other connection to the file (another
  // store, another process). Callers that keep chunks between reads compare
  // it; equal numbers mean nothing was committed in between.
  virtual base::Result<uint64_t> ChunkVersion() = 0;
  // Fills in a missing id and an unset creation time.
  virtual base::Status CreateChunk(Chunk& chunk) = 0;
  // One transaction: all chunks are stored or none. Rows without an id get a
  // new one (the caller's records keep theirs empty); every row gets the
  // batch's creation time.
  virtual base::Status CreateChunks(const std::vector<Chunk>& chunks) = 0;
  // Removes the document's chunks and stores `chunks` (with their vectors) in
  // their place, in one transaction: a re-indexed document never shows its
  // old and new chunks together, nor none of them. Ids and times as for
  // CreateChunks.
  virtual base::Status ReplaceChunks(std::string_view document_id,
                                     const std::vector<Chunk>& chunks) = 0;
  // Fills in a missing id and sets both times to now.
  virtual base::Status CreateDocument(Document& document) = 0;
  virtual base::Status CreateWikiEntry(WikiEntry& entry) = 0;
  virtual base::Status CreateWikiIndex(WikiIndex& index) = 0;
  // The document and its chunks in one transaction; gives the number of
  // chunks deleted (0 for a missing document, which is no error).
  virtual base::Result<int64_t> DeleteDocument(std::string_view id) = 0;
  virtual base::Result<int64_t> DeleteOrphanChunks() = 0;
  virtual base::Status DeleteWikiEntry(std::string_view id) = 0;
  virtual base::Status DeleteWikiIndex(std::string_view id) = 0;
  // Every chunk that has a vector, in no defined order.
  virtual base::Result<std::vector<Chunk>> GetAllChunks() = 0;
  // Every chunk that has a vector, as GetAllChunks gives them, for building
  // a search corpus without a copy per row: the table is read in up to
  // `parts` consecutive ranges side by side, each on a thread and a
  // connection of its own. `visit(part, row)` is called on the range's thread
  // for each of its rows in table order, with views into the row that are
  // valid during the call; taking the parts in number order gives the table
  // order. The ranges are separate reads, so a write committed meanwhile may
  // show in some of them only. Unreadable rows are skipped; the first failure
  // of a range is returned once every range has ended.
  using ChunkVisitor = std::function<void(unsigned part, const ChunkRow& row)>;
  virtual base::Status ScanChunksWithVectors(unsigned parts, const ChunkVisitor& visit) = 0;
  virtual base::Result<std::optional<Chunk>> GetChunkByIndex(std::string_view document_id,
                                                             int64_t index) = 0;
  // In ascending chunk index.
  virtual base::Result<std::vector<Chunk>> GetChunksByDocument(std::string_view document_id) = 0;
  // The chunk of each id, in the order of `ids`: std::nullopt where no chunk
  // has the id or its document is gone (GetAllChunks would not give it
  // either). For reading the few chunks a search returns.
  virtual base::Result<std::vector<std::optional<Chunk>>> GetChunksById(
      std::span<const std::string_view> ids) = 0;
  virtual base::Result<std::optional<Document>> GetDocument(std::string_view id) = 0;
  virtual base::Result<std::optional<WikiEntry>> GetWikiEntry(std::string_view id) = 0;
  virtual base::Result<std::optional<WikiIndex>> GetWikiIndex(std::string_view id) = 0;
  // Newest creation first, ties by id descending.
  virtual base::Result<std::vector<Document>> ListDocuments(const DocumentQuery& query) = 0;
  // Newest creation first.
  virtual base::Result<std::vector<WikiEntry>> ListWikiEntries(std::string_view index_id) = 0;
  // By title.
  virtual base::Result<std::vector<WikiIndex>> ListWikiIndexes() = 0;
  // At most `limit` chunks whose text is LIKE "%keyword%", in no defined
  // order: "%" and "_" in the keyword match any text and any one character,
  // and ASCII letters match in any case.
  virtual base::Result<std::vector<Chunk>> SearchByKeyword(std::string_view keyword,
                                                           int64_t limit) = 0;
  // A missing id is no error.
  virtual base::Status UpdateDocumentStatus(std::string_view id, std::string_view status,
                                            std::string_view error_text) = 0;
  // Sets the title, body and update time; "entry id is required" without an id.
  virtual base::Status UpdateWikiEntry(WikiEntry& entry) = 0;
};

// Opens (creating when missing) the store at `path` with the standard
// settings; see SQLiteStorage.
base::Result<std::unique_ptr<Storage>> NewStorage(const std::filesystem::path& path);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_STORAGE_H_
