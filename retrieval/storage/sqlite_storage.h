// The one implementation of Storage, over an SQLite file.
//
// Reads take a connection from a small pool (10 open, 5 kept idle), so
// several threads read at once. Writes are requests to one writer task
// (queue of 64; a caller waits while it is full) that runs them one at a
// time in queued order; deleting and batch inserts are whole transactions,
// re-run with a growing pause while another connection keeps the file
// locked. Two stores may be open on one file: the busy time-out and the
// re-runs cover their contention.
#ifndef RETRIEVAL_STORAGE_SQLITE_STORAGE_H_
#define RETRIEVAL_STORAGE_SQLITE_STORAGE_H_

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/sqlite/database.h"
#include "base/sqlite/writer.h"
#include "retrieval/storage/connection_pool.h"
#include "retrieval/storage/storage.h"

namespace retrieval::storage {

struct SQLiteStorageOptions {
  std::chrono::milliseconds busy_timeout{5000};
  // Pause unit between re-runs of a locked transaction (1, 2, ... 5 units).
  std::chrono::milliseconds busy_retry_step{200};
  int max_open_connections = 10;
  int max_idle_connections = 5;
  // ScanChunksWithVectors splits the table into ranges of at least this
  // many row numbers.
  int64_t min_scan_range_rows = 2048;
  size_t write_queue_capacity = 64;
  // The current time (UTC) and new record ids.
  std::function<Time()> now;
  std::function<base::Result<std::string>()> new_id;
};

class SQLiteStorage final : public Storage {
 public:
  ~SQLiteStorage() override;
  SQLiteStorage(const SQLiteStorage&) = delete;
  SQLiteStorage& operator=(const SQLiteStorage&) = delete;

  base::Result<double> AvgChunkTextLength() override;
  base::Status Close() override;
  base::Result<int64_t> CountChunks() override;
  base::Result<int64_t> CountChunksByDocument(std::string_view document_id) override;
  base::Result<int64_t> CountDocuments(const DocumentQuery& query) override;
  base::Result<int64_t> CountOrphanChunks() override;
  base::Result<uint64_t> ChunkVersion() override;
  base::Status CreateChunk(Chunk& chunk) override;
  base::Status CreateChunks(const std::vector<Chunk>& chunks) override;
  base::Status ReplaceChunks(std::string_view document_id,
                             const std::vector<Chunk>& chunks) override;
  base::Status CreateDocument(Document& document) override;
  base::Status CreateWikiEntry(WikiEntry& entry) override;
  base::Status CreateWikiIndex(WikiIndex& index) override;
  base::Result<int64_t> DeleteDocument(std::string_view id) override;
  base::Result<int64_t> DeleteOrphanChunks() override;
  base::Status DeleteWikiEntry(std::string_view id) override;
  base::Status DeleteWikiIndex(std::string_view id) override;
  base::Result<std::vector<Chunk>> GetAllChunks() override;
  base::Status ScanChunksWithVectors(unsigned parts, const ChunkVisitor& visit) override;
  base::Result<std::optional<Chunk>> GetChunkByIndex(std::string_view document_id,
                                                     int64_t index) override;
  base::Result<std::vector<Chunk>> GetChunksByDocument(std::string_view document_id) override;
  base::Result<std::vector<std::optional<Chunk>>> GetChunksById(
      std::span<const std::string_view> ids) override;
  base::Result<std::optional<Document>> GetDocument(std::string_view id) override;
  base::Result<std::optional<WikiEntry>> GetWikiEntry(std::string_view id) override;
  base::Result<std::optional<WikiIndex>> GetWikiIndex(std::string_view id) override;
  base::Result<std::vector<Document>> ListDocuments(const DocumentQuery& query) override;
  base::Result<std::vector<WikiEntry>> ListWikiEntries(std::string_view index_id) override;
  base::Result<std::vector<WikiIndex>> ListWikiIndexes() override;
  base::Result<std::vector<Chunk>> SearchByKeyword(std::string_view keyword,
                                                   int64_t limit) override;
  base::Status UpdateDocumentStatus(std::string_view id, std::string_view status,
                                    std::string_view error_text) override;
  base::Status UpdateWikiEntry(WikiEntry& entry) override;

  // Write requests accepted and waiting for the writer task.
  size_t QueuedWrites() const;

 private:
  friend base::Result<std::unique_ptr<SQLiteStorage>> NewSQLiteStorage(
      const std::filesystem::path& path, SQLiteStorageOptions options);
  struct WriteOp;

  SQLiteStorage(std::unique_ptr<ConnectionPool> pool, std::unique_ptr<base::sqlite::Database> watch,
                SQLiteStorageOptions options);

  // Queues the request and waits for its outcome; "storage closed" once
  // Close has begun.
  base::Status SendWriteOp(std::shared_ptr<WriteOp> op);
  base::Result<int64_t> SendWriteOpCount(std::shared_ptr<WriteOp> op);
  // Runs on the writer task.
  base::Status ExecWriteOp(WriteOp& op);
  base::Result<std::string> NewId();

  const SQLiteStorageOptions options_;
  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<base::sqlite::Writer> writer_;
  std::once_flag close_once_;

  // Bumped after every committed write that adds or removes chunks.
  std::atomic<uint64_t> chunk_generation_{0};
  // A connection that never writes: its "PRAGMA data_version" changes with
  // every commit of any other connection, this store's writer included.
  std::mutex watch_mu_;  // guards watch_, last_data_version_, external_changes_
  std::unique_ptr<base::sqlite::Database> watch_;
  int64_t last_data_version_ = -1;
  uint64_t external_changes_ = 0;
  // The writer's closing outcome, returned by every Close: a write that
  // failed late still reaches the caller. Set once, inside close_once_.
  base::Status close_status_;
};

// Creates the file's folder (mode 0755), opens the pool, creates and migrates
// the schema, repairs document names and starts the writer task. Failures:
// "failed to create directory: %w", "failed to open database: %w", and the
// schema's own; after a schema failure the file is closed again.
base::Result<std::unique_ptr<SQLiteStorage>> NewSQLiteStorage(const std::filesystem::path& path,
                                                              SQLiteStorageOptions options = {});

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_SQLITE_STORAGE_H_
