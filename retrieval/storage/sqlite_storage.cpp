/*
 * Keeps documents, their chunks with embedding vectors, and wiki indexes with their entries in one
 * SQLite file. Reads lease a pooled connection and run on the caller's thread, though a vector
 * scan adds threads of its own. Writes are packed into a WriteOp, queued to one writer, run there
 * by ExecWriteOp and answered through a promise on which the caller waits. Opening updates the
 * schema before the writer exists, and Close drains the writer before it closes the pool that
 * queued requests still need. Successful chunk changes move chunk_generation_, which ChunkVersion
 * combines with what a separate watch connection sees.
 */
#include "retrieval/storage/sqlite_storage.h"

#include <fmt/core.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "base/fs/directories.h"
#include "base/fs/path_error.h"
#include "base/json/writer.h"
#include "base/sqlite/connection.h"
#include "base/sqlite/error.h"
#include "base/sqlite/statement.h"
#include "base/uuid/uuid.h"
#include "retrieval/storage/busy_retry.h"
#include "retrieval/storage/document_filter.h"
#include "retrieval/storage/embedding_blob.h"
#include "retrieval/storage/schema.h"
#include "retrieval/storage/time_text.h"

namespace retrieval::storage {
namespace {

using base::sqlite::Connection;
using base::sqlite::Statement;

// The system clock's own tick differs between platforms, so the value is cast to the nanoseconds
// used here. This is the default for options.now.
Time SystemNow() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// A row whose text columns hold NULL, or whose time no known form reads,
// cannot be read.
base::Status RequireNotNull(const Statement& stmt, std::initializer_list<int> columns) {
  for (int column : columns) {
    if (stmt.IsNull(column)) return base::Fail(base::Errorf("column {} is NULL", column));
  }
  return base::Ok();
}

// A record stored as text columns in the order of `fields`, then its
// creation and update times.
template <typename Record>
base::Result<Record> ReadTextRecord(const Statement& stmt,
                                    std::initializer_list<std::string Record::*> fields) {
  const int texts = static_cast<int>(fields.size());
  // The two extra columns are the times. A Document has 8 text fields, so columns 0 to 9 are
  // checked, with created_at in 8 and updated_at in 9.
  for (int column = 0; column < texts + 2; ++column) {
    RETURN_IF_ERROR(RequireNotNull(stmt, {column}));
  }
  Record record;
  int column = 0;
  // Fields are filled by position, so the caller's list must follow the order of the SELECT.
  for (std::string Record::*field : fields) record.*field = stmt.Text(column++);
  ASSIGN_OR_RETURN(record.created_at, ParseStoreTime(stmt.Text(texts)));
  ASSIGN_OR_RETURN(record.updated_at, ParseStoreTime(stmt.Text(texts + 1)));
  return record;
}

// Columns: id, name, file_path, storage_path, doc_type, content_type, status,
// error, created_at, updated_at.
base::Result<Document> ReadDocument(const Statement& stmt) {
  return ReadTextRecord<Document>(
      stmt, {&Document::id, &Document::name, &Document::file_path, &Document::storage_path,
             &Document::doc_type, &Document::content_type, &Document::status, &Document::error});
}

// Columns: id, document_id, text, chunk_index, page, section, embedding,
// created_at; the embedding is left to the caller. `text` reads a text column.
template <typename Row, typename TextColumn>
base::Result<Row> ReadChunkColumns(const Statement& stmt, TextColumn text) {
  // Column 6, the embedding, is left out because it may be NULL: a chunk can be stored without a
  // vector.
  RETURN_IF_ERROR(RequireNotNull(stmt, {0, 1, 2, 3, 4, 5, 7}));
  Row row;
  row.id = text(0);
  row.document_id = text(1);
  row.text = text(2);
  row.index = stmt.Int64(3);
  row.page = stmt.Int64(4);
  row.section = text(5);
  ASSIGN_OR_RETURN(row.created_at, ParseStoreTime(text(7)));
  return row;
}

// The same columns as views into the row. A text column's stored bytes are
// its UTF-8 text, so the blob view reads it without a copy.
base::Result<ChunkRow> ReadChunkRow(const Statement& stmt) {
  ASSIGN_OR_RETURN(ChunkRow row, ReadChunkColumns<ChunkRow>(
                                     stmt, [&stmt](int column) { return stmt.BlobView(column); }));
  // Like the other views, this one points at memory SQLite owns and is good only until the
  // statement steps again, is reset or ends.
  row.vector_bytes = stmt.BlobView(6);
  return row;
}

// Copies the texts, so the chunk may outlive the statement. A NULL embedding leaves the vector
// empty.
base::Result<Chunk> ReadChunk(const Statement& stmt) {
  ASSIGN_OR_RETURN(
      Chunk c, ReadChunkColumns<Chunk>(stmt, [&stmt](int column) { return stmt.Text(column); }));
  if (!stmt.IsNull(6)) c.embedding = BytesToFloat32s(stmt.BlobView(6));
  return c;
}

// Columns: id, title, description, created_at, updated_at.
base::Result<WikiIndex> ReadWikiIndex(const Statement& stmt) {
  return ReadTextRecord<WikiIndex>(stmt,
                                   {&WikiIndex::id, &WikiIndex::title, &WikiIndex::description});
}

// Columns: id, index_id, title, body, created_at, updated_at.
base::Result<WikiEntry> ReadWikiEntry(const Statement& stmt) {
  return ReadTextRecord<WikiEntry>(
      stmt, {&WikiEntry::id, &WikiEntry::index_id, &WikiEntry::title, &WikiEntry::body});
}

// As a function pointer type it lets T be deduced from the reader passed in: ReadChunk makes
// QueryRows return chunks. A lambda would not deduce.
template <typename T>
using RowReader = base::Result<T> (*)(const Statement&);

// Every row the reader can read; unreadable rows are skipped, and a failure
// of the iteration itself is returned.
template <typename T>
base::Result<std::vector<T>> CollectRows(Statement& stmt, RowReader<T> read) {
  std::vector<T> out;
  while (true) {
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) return out;
    base::Result<T> item = read(stmt);
    // A skipped row leaves no trace, so a list can be shorter than the matching COUNT(*).
    if (item) out.push_back(std::move(*item));
  }
}

// The first row, or none; an unreadable row is an error.
template <typename T>
base::Result<std::optional<T>> FirstRow(Statement& stmt, RowReader<T> read) {
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return std::optional<T>();
  ASSIGN_OR_RETURN(T item, read(stmt));
  return std::optional<T>(std::move(item));
}

base::Result<int64_t> SingleInt(Statement& stmt) {
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  // COUNT(*) gives a row even for an empty table, so for the counting queries this is no normal
  // outcome.
  if (!row) return base::Fail(base::sqlite::NoRows());
  return stmt.Int64(0);
}

// Prepares `sql` on a pooled connection, binds `args` and returns what `use`
// makes of the statement; the connection is held until then.
template <typename Use, typename... Args>
std::invoke_result_t<Use&, Statement&> WithStatement(ConnectionPool& pool, base::sqlite::Sql sql,
                                                     Use use, const Args&... args) {
  // The lease, the lock and the statement are destroyed in reverse order, so the statement ends
  // before its connection is unlocked and given back. What `use` returns must own its data, as
  // views into a row would dangle by then.
  ASSIGN_OR_RETURN(ConnectionPool::Lease lease, pool.Acquire());
  auto conn = lease.Lock();
  ASSIGN_OR_RETURN(Statement stmt, conn->Prepare(sql));
  // A caller that binds inside `use`, as ListDocuments does, passes no arguments here.
  stmt.BindAll(args...);
  return use(stmt);
}

// The query's rows (CollectRows), its first row (FirstRow), its single number.
template <typename T, typename... Args>
base::Result<std::vector<T>> QueryRows(ConnectionPool& pool, RowReader<T> read,
                                       base::sqlite::Sql sql, const Args&... args) {
  return WithStatement(
      pool, sql, [read](Statement& stmt) { return CollectRows(stmt, read); }, args...);
}
template <typename T, typename... Args>
base::Result<std::optional<T>> QueryFirstRow(ConnectionPool& pool, RowReader<T> read,
                                             base::sqlite::Sql sql, const Args&... args) {
  return WithStatement(
      pool, sql, [read](Statement& stmt) { return FirstRow(stmt, read); }, args...);
}
template <typename... Args>
base::Result<int64_t> QueryInt(ConnectionPool& pool, base::sqlite::Sql sql, const Args&... args) {
  return WithStatement(pool, sql, SingleInt, args...);
}

// A scan of the whole table reads each page once. While it runs, its
// connection keeps a page cache of a few pages instead of filling its usual
// one (two megabytes, each page of it fresh memory the first time) with
// pages it will not read again; the usual size is put back afterwards.
class SmallPageCache {
 public:
  static base::Result<SmallPageCache> Set(Connection& conn) {
    ASSIGN_OR_RETURN(Statement size, conn.Prepare("PRAGMA cache_size"));
    ASSIGN_OR_RETURN(int64_t usual, SingleInt(size));
    RETURN_IF_ERROR(conn.Exec("PRAGMA cache_size = -128"));
    return SmallPageCache(conn, usual);
  }
  // The source gives up its connection, so just one object restores the size when Set hands its
  // result over.
  SmallPageCache(SmallPageCache&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), usual_(other.usual_) {}
  SmallPageCache& operator=(SmallPageCache&&) = delete;
  SmallPageCache(const SmallPageCache&) = delete;
  // Must run while the connection is still leased and locked, so in read_range the object is
  // declared after both. A failed restore is ignored, since a destructor cannot return it.
  ~SmallPageCache() {
    if (conn_ == nullptr) return;
    // The pragma takes no parameters; the number is SQLite's own.
    const std::string restore = fmt::format("PRAGMA cache_size = {}", usual_);
    sqlite3_exec(conn_->handle(), restore.c_str(), nullptr, nullptr, nullptr);
  }

 private:
  SmallPageCache(Connection& conn, int64_t usual) : conn_(&conn), usual_(usual) {}
  // Borrowed, not owned; null marks a moved-from object with nothing to restore.
  Connection* conn_;
  int64_t usual_;
};

// The column order is what ReadChunkColumns expects. The inner join hides chunks whose document
// row is gone, although CountChunks still counts them. Being a macro, it joins with the literals
// after it into one constant text.
#define CHUNK_COLUMNS                                                                   \
  "SELECT c.id, c.document_id, c.text, c.chunk_index, c.page, c.section, c.embedding, " \
  "c.created_at FROM chunks c JOIN documents d ON d.id = c.document_id"

// Columns are named because a migrated file has storage_path at the end of the table; ReadDocument
// depends on this order.
#define DOCUMENT_COLUMNS                                                              \
  "SELECT id, name, file_path, storage_path, doc_type, content_type, status, error, " \
  "created_at, updated_at FROM documents"

// Matches the positions that ReadWikiIndex reads; change the two together.
#define WIKI_INDEX_COLUMNS "SELECT id, title, description, created_at, updated_at FROM wiki_indexes"

// The same pairing holds with ReadWikiEntry, whose second column is index_id.
#define WIKI_ENTRY_COLUMNS \
  "SELECT id, index_id, title, body, created_at, updated_at FROM wiki_entries"

// Every condition is always in the text and switched on by its leading flag,
// so the statement's text never depends on the query; the filter keys'
// value lists travel as JSON arrays read by json_each.
#define DOCUMENT_WHERE                                                        \
  " WHERE (? = 0 OR name LIKE ? ESCAPE '\\' OR file_path LIKE ? ESCAPE '\\')" \
  " AND (? = 0 OR status IN (SELECT value FROM json_each(?)))"                \
  " AND (? = 0 OR doc_type IN (SELECT value FROM json_each(?)))"              \
  " AND (? = 0 OR doc_type IN (SELECT value FROM json_each(?)))"              \
  " AND (? = 0 OR name IN (SELECT value FROM json_each(?)))"                  \
  " AND (? = 0 OR file_path IN (SELECT value FROM json_each(?)))"             \
  " AND (? = 0 OR file_path IN (SELECT value FROM json_each(?)))"

// The filter keys in the order of DOCUMENT_WHERE's value lists.
constexpr std::string_view kFilterSlots[] = {"status", "type", "doc_type",
                                             "name",   "path", "file_path"};

// Binds DOCUMENT_WHERE's parameters; returns the next free index.
int BindDocumentFilter(Statement& stmt, const DocumentFilter& filter) {
  // Parameters count from 1. The name pattern takes 1 to 3 and six slots take two each, 4 to 15,
  // so the function returns 16.
  int i = 0;
  stmt.Bind(++i, filter.like_pattern ? 1 : 0);
  // The pattern is bound twice, once for name and once for file_path. Without a pattern the flag 0
  // already makes the condition true.
  stmt.Bind(++i, filter.like_pattern.value_or(""));
  stmt.Bind(++i, filter.like_pattern.value_or(""));
  // Walks the slots, not the conditions, so each pair of parameters is bound even for a key the
  // query lacks. "type" and "doc_type" test the same column in separate slots; if both are given,
  // a document must satisfy both.
  for (std::string_view slot : kFilterSlots) {
    const ColumnCondition* condition = nullptr;
    for (const ColumnCondition& c : filter.conditions) {
      // No break: if a key appears twice, its last condition counts.
      if (c.key == slot) condition = &c;
    }
    base::json::Array values;
    if (condition != nullptr) {
      for (const std::string& v : condition->values) values.emplace_back(v);
    }
    // An absent key is switched off by the flag and still binds a valid empty array. A present key
    // with no values keeps flag 1 and matches no row, as IN over an empty list is false.
    stmt.Bind(++i, condition != nullptr ? 1 : 0);
    stmt.Bind(++i, base::json::Write(base::json::Value(std::move(values)),
                                     base::json::kCompactUnescaped));
  }
  return i + 1;
}

// Runs `work` in one transaction, the whole of it again while another
// connection holds the file (WithBusyRetry).
base::Status InTransaction(Connection& conn, std::chrono::milliseconds busy_step,
                           const std::function<base::Status()>& work) {
  // BEGIN sits inside the retried part, so each attempt starts a new transaction. `work` may
  // therefore run more than once and must assign its results, not add to them.
  return WithBusyRetry(
      [&]() -> base::Status {
        ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
        RETURN_IF_ERROR(work());
        return tx.Commit();
      },
      busy_step);
}

base::Status InsertChunk(Connection& conn, const Chunk& c, std::string_view created_at) {
  // Stays empty for a chunk without a vector, which keeps "no vector" apart from a vector of
  // bytes; readers filter on embedding IS NOT NULL.
  std::optional<std::string> blob;
  if (!c.embedding.empty()) blob = Float32sToBytes(c.embedding);
  // The vector's bytes are bound as text and stored as a BLOB by the cast,
  // which keeps every byte.
  return conn.Run(
      "INSERT INTO chunks (id, document_id, text, chunk_index, page, section, embedding, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, CAST(? AS BLOB), ?)",
      c.id, c.document_id, c.text, c.index, c.page, c.section, blob, created_at);
}

}  // namespace

// One write request, shared by the waiting caller and the writer. The writer fills `deleted`
// before it fulfils `reply`, so the caller may read the count once the reply has arrived.
struct SQLiteStorage::WriteOp {
  // The kinds of write request, in the order of their numbers.
  enum class Type {
    kCreateDocument,
    kUpdateDocumentStatus,
    kDeleteDocument,
    kDeleteOrphanChunks,
    kCreateChunk,
    kCreateChunks,
    kReplaceChunks,
    kCreateWikiIndex,
    kDeleteWikiIndex,
    kCreateWikiEntry,
    kUpdateWikiEntry,
    kDeleteWikiEntry,
  };
  // Names the document apart from the chunks, so that an empty list still says whose chunks to
  // delete.
  struct ChunkReplacement {
    std::string document_id;
    std::vector<Chunk> chunks;
  };
  struct StatusUpdate {
    std::string id;
    std::string status;
    std::string error;
    // Read from the clock when the caller makes the request, not when the writer runs it.
    Time at;
  };
  using Payload = std::variant<std::monostate, std::string, Document, StatusUpdate, Chunk,
                               std::vector<Chunk>, ChunkReplacement, WikiIndex, WikiEntry>;
  WriteOp(Type type, Payload payload) : type(type), payload(std::move(payload)) {}

  Type type;
  // The alternative held must be the one ExecWriteOp reads for `type`; std::get throws on a
  // mismatch. Deleting orphans needs no data and carries monostate.
  Payload payload;
  std::promise<base::Status> reply;
  int64_t deleted = 0;  // chunks deleted, for the two delete kinds
};

base::Result<std::unique_ptr<SQLiteStorage>> NewSQLiteStorage(const std::filesystem::path& path,
                                                              SQLiteStorageOptions options) {
  // Filling in the defaults here lets the rest of the class call now and new_id without checking
  // them.
  if (!options.now) options.now = SystemNow;
  if (!options.new_id) options.new_id = [] { return base::uuid::NewV4(); };

  std::filesystem::path dir = path.parent_path();
  // A bare file name such as "store.db" has an empty parent path and needs no directory.
  if (!dir.empty()) {
    RETURN_IF_ERROR(base::fs::CreateDirectories(dir), "failed to create directory");
  }

  ConnectionPool::Options pool_options;
  pool_options.max_open = options.max_open_connections;
  pool_options.max_idle = options.max_idle_connections;
  pool_options.open.busy_timeout = options.busy_timeout;
  ASSIGN_OR_RETURN(std::unique_ptr<ConnectionPool> pool, ConnectionPool::Open(path, pool_options),
                   "failed to open database");

  // Inside a lambda the error macros leave just the lambda, so the pool can still be closed below.
  // The lease is also back in the pool by then.
  base::Status schema = [&]() -> base::Status {
    ASSIGN_OR_RETURN(ConnectionPool::Lease lease, pool->Acquire());
    auto conn = lease.Lock();
    RETURN_IF_ERROR(CreateTables(*conn));
    // Follows CreateTables, which leaves an old table's columns alone, so the missing ones are
    // added here. Names are repaired last.
    RETURN_IF_ERROR(MigrateColumns(*conn));
    return RepairDocumentNames(*conn);
  }();
  if (!schema) {
    pool->Close();
    // Passed on without another prefix, so callers see messages that begin with "failed to create
    // table: ".
    return base::Fail(std::move(schema).error());
  }
  // SQLite's data_version tells one connection about commits made by others, and its values
  // compare only within that connection. ChunkVersion therefore needs one that stays open, which a
  // pooled connection need not do.
  base::Result<std::unique_ptr<base::sqlite::Database>> watch =
      base::sqlite::Database::Open(path, pool_options.open);
  if (!watch) {
    pool->Close();
    return base::Fail(base::Error::Wrap("failed to open database", std::move(watch).error()));
  }
  return std::unique_ptr<SQLiteStorage>(
      new SQLiteStorage(std::move(pool), std::move(*watch), std::move(options)));
}

base::Result<std::unique_ptr<Storage>> NewStorage(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(std::unique_ptr<SQLiteStorage> store, NewSQLiteStorage(path));
  return std::unique_ptr<Storage>(std::move(store));
}

// The writer is created last, when the pool its requests lease from is already in place.
SQLiteStorage::SQLiteStorage(std::unique_ptr<ConnectionPool> pool,
                             std::unique_ptr<base::sqlite::Database> watch,
                             SQLiteStorageOptions options)
    : options_(std::move(options)), pool_(std::move(pool)), watch_(std::move(watch)) {
  base::sqlite::Writer::Options writer_options;
  writer_options.capacity = options_.write_queue_capacity;
  // Requests are answered one by one; there is nothing to flush on a timer.
  writer_options.flush_interval = std::chrono::hours(24);
  writer_ = std::make_unique<base::sqlite::Writer>(nullptr, writer_options);
}

SQLiteStorage::~SQLiteStorage() {
  // A destructor has no one to tell; callers who care call Close first.
  Close().IgnoreError();
}

base::Status SQLiteStorage::Close() {
  // call_once makes a second Close, such as the destructor's, do nothing but return the saved
  // status. A concurrent caller waits until the first has finished.
  std::call_once(close_once_, [this] {
    // Runs and answers every request already queued, then ends the task.
    close_status_ = writer_->Close();
    // Comes after the writer has ended, because requests still in the queue lease their
    // connections here.
    pool_->Close();
    // ChunkVersion may be using the watch connection on another thread. It takes the same mutex
    // and afterwards finds a null pointer, which it reports as "storage closed".
    std::lock_guard lock(watch_mu_);
    watch_.reset();
  });
  return close_status_;
}

size_t SQLiteStorage::QueuedWrites() const { return writer_->queued(); }

base::Result<std::string> SQLiteStorage::NewId() {
  ASSIGN_OR_RETURN(std::string id, options_.new_id(), "new id");
  return id;
}

// Blocks until the writer has run the request, so to the caller a queued write looks like a direct
// call.
base::Status SQLiteStorage::SendWriteOp(std::shared_ptr<WriteOp> op) {
  std::future<base::Status> outcome = op->reply.get_future();
  // The task holds its own reference to op. It reports Ok to the writer even if the request
  // failed, because that error goes to the one caller through the reply.
  base::Status queued = writer_->Post([this, op] {
    op->reply.set_value(ExecWriteOp(*op));
    return base::Ok();
  });
  // A refused task does not run and its promise stays unfulfilled, so waiting on outcome here
  // would not end.
  if (!queued) return base::Fail("storage closed");
  return outcome.get();
}

base::Result<int64_t> SQLiteStorage::SendWriteOpCount(std::shared_ptr<WriteOp> op) {
  // op is passed as a copy of the pointer, because its count is read below. The promise and future
  // order the two threads, so `deleted` needs no lock.
  RETURN_IF_ERROR(SendWriteOp(op));
  return op->deleted;
}

// Runs on the writer, one request after another, with one lease for the whole request. Requests of
// several statements go through InTransaction; a single statement is atomic by itself.
base::Status SQLiteStorage::ExecWriteOp(WriteOp& op) {
  ASSIGN_OR_RETURN(ConnectionPool::Lease lease, pool_->Acquire());
  auto conn = lease.Lock();
  const auto step = options_.busy_retry_step;

  switch (op.type) {
    case WriteOp::Type::kCreateDocument: {
      const Document& d = std::get<Document>(op.payload);
      return conn->Run(
          "INSERT INTO documents (id, name, file_path, storage_path, doc_type, content_type, "
          "status, error, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          d.id, d.name, d.file_path, d.storage_path, d.doc_type, d.content_type, d.status, d.error,
          FormatStoreTime(d.created_at), FormatStoreTime(d.updated_at));
    }
    // An unknown id matches no row, which SQLite does not treat as an error, so the result is
    // still Ok.
    case WriteOp::Type::kUpdateDocumentStatus: {
      const WriteOp::StatusUpdate& u = std::get<WriteOp::StatusUpdate>(op.payload);
      return conn->Run("UPDATE documents SET status = ?, error = ?, updated_at = ? WHERE id = ?",
                       u.status, u.error, FormatStoreTime(u.at), u.id);
    }
    case WriteOp::Type::kDeleteDocument: {
      const std::string& id = std::get<std::string>(op.payload);
      // Copied to op only after the commit, so a failed transaction reports no deleted chunks.
      // Each retry overwrites the value.
      int64_t deleted = 0;
      RETURN_IF_ERROR(InTransaction(*conn, step, [&]() -> base::Status {
        // Chunks go first and explicitly, because SQLite's change count leaves out rows removed by
        // ON DELETE CASCADE. The count must be read before the next DELETE replaces it.
        RETURN_IF_ERROR(conn->Run("DELETE FROM chunks WHERE document_id = ?", id));
        deleted = conn->Changes();
        return conn->Run("DELETE FROM documents WHERE id = ?", id);
      }));
      op.deleted = deleted;
      return base::Ok();
    }
    // A single statement needs no explicit transaction, just the retry while the file is busy.
    case WriteOp::Type::kDeleteOrphanChunks:
      return WithBusyRetry(
          [&]() -> base::Status {
            RETURN_IF_ERROR(conn->Run(
                "DELETE FROM chunks WHERE document_id NOT IN (SELECT id FROM documents)"));
            op.deleted = conn->Changes();
            return base::Ok();
          },
          step);
    case WriteOp::Type::kCreateChunk: {
      const Chunk& c = std::get<Chunk>(op.payload);
      // Keeps the time CreateChunk settled on, unlike the batch kinds, which use one time for all
      // their chunks.
      return InsertChunk(*conn, c, FormatStoreTime(c.created_at));
    }
    case WriteOp::Type::kCreateChunks:
    case WriteOp::Type::kReplaceChunks: {
      // Both kinds insert a list in the same way; replacing puts a DELETE in front within the same
      // transaction.
      const bool replace = op.type == WriteOp::Type::kReplaceChunks;
      std::vector<Chunk>& chunks = replace ? std::get<WriteOp::ChunkReplacement>(op.payload).chunks
                                           : std::get<std::vector<Chunk>>(op.payload);
      // Ids are made before the transaction, so a retry inserts the same ones. They go into the
      // request's own copy, and the caller does not learn them.
      for (Chunk& c : chunks) {
        if (c.id.empty()) {
          ASSIGN_OR_RETURN(c.id, NewId());
        }
      }
      // One creation time for the whole batch: when the batch runs.
      const std::string created_at = FormatStoreTime(options_.now());
      // DELETE and INSERTs commit together, so other connections see the old set or the new one,
      // not a mixture. With an empty list a replacement just deletes.
      return InTransaction(*conn, step, [&]() -> base::Status {
        if (replace) {
          RETURN_IF_ERROR(conn->Run("DELETE FROM chunks WHERE document_id = ?",
                                    std::get<WriteOp::ChunkReplacement>(op.payload).document_id));
        }
        // The first failed insert leaves the lambda before Commit, so part of a batch is not
        // committed.
        for (const Chunk& c : chunks) RETURN_IF_ERROR(InsertChunk(*conn, c, created_at));
        return base::Ok();
      });
    }
    case WriteOp::Type::kCreateWikiIndex: {
      const WikiIndex& w = std::get<WikiIndex>(op.payload);
      return conn->Run(
          "INSERT INTO wiki_indexes (id, title, description, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?)",
          w.id, w.title, w.description, FormatStoreTime(w.created_at),
          FormatStoreTime(w.updated_at));
    }
    case WriteOp::Type::kDeleteWikiIndex: {
      const std::string& id = std::get<std::string>(op.payload);
      // Entries go before the index they refer to, so the foreign key holds at each step whether
      // or not its enforcement is switched on.
      return InTransaction(*conn, step, [&]() -> base::Status {
        RETURN_IF_ERROR(conn->Run("DELETE FROM wiki_entries WHERE index_id = ?", id));
        return conn->Run("DELETE FROM wiki_indexes WHERE id = ?", id);
      });
    }
    case WriteOp::Type::kCreateWikiEntry: {
      const WikiEntry& w = std::get<WikiEntry>(op.payload);
      return conn->Run(
          "INSERT INTO wiki_entries (id, index_id, title, body, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          w.id, w.index_id, w.title, w.body, FormatStoreTime(w.created_at),
          FormatStoreTime(w.updated_at));
    }
    case WriteOp::Type::kUpdateWikiEntry: {
      const WikiEntry& w = std::get<WikiEntry>(op.payload);
      // index_id and created_at are left as stored, even if the caller's entry holds other values.
      return conn->Run("UPDATE wiki_entries SET title = ?, body = ?, updated_at = ? WHERE id = ?",
                       w.title, w.body, FormatStoreTime(w.updated_at), w.id);
    }
    case WriteOp::Type::kDeleteWikiEntry:
      return conn->Run("DELETE FROM wiki_entries WHERE id = ?", std::get<std::string>(op.payload));
  }
  // Each enumerator returns in the switch, so this is reached only by a number outside the enum.
  return base::Fail(base::Errorf("unknown write operation: {}", static_cast<int>(op.type)));
}

// --- documents ---

base::Status SQLiteStorage::CreateDocument(Document& document) {
  // A given id is kept; a new one is written into the caller's document, which is how the caller
  // learns it. It stays there even if the insert fails.
  if (document.id.empty()) {
    ASSIGN_OR_RETURN(document.id, NewId());
  }
  // One clock reading serves both times and replaces what the caller had set. It precedes
  // make_shared, which copies the document into the request.
  document.created_at = document.updated_at = options_.now();
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kCreateDocument, document));
}

base::Status SQLiteStorage::UpdateDocumentStatus(std::string_view id, std::string_view status,
                                                 std::string_view error_text) {
  return SendWriteOp(
      std::make_shared<WriteOp>(WriteOp::Type::kUpdateDocumentStatus,
                                WriteOp::StatusUpdate{std::string(id), std::string(status),
                                                      std::string(error_text), options_.now()}));
}

base::Result<int64_t> SQLiteStorage::DeleteDocument(std::string_view id) {
  auto op = std::make_shared<WriteOp>(WriteOp::Type::kDeleteDocument, std::string(id));
  base::Result<int64_t> deleted = SendWriteOpCount(std::move(op));
  // A document without chunks leaves the chunk data as it was, so the generation moves only when
  // chunks went. It moves after the reply, when the deletion is committed.
  if (deleted && *deleted > 0) chunk_generation_.fetch_add(1);
  return deleted;
}

base::Result<std::optional<Document>> SQLiteStorage::GetDocument(std::string_view id) {
  return QueryFirstRow(*pool_, ReadDocument, DOCUMENT_COLUMNS " WHERE id = ?", id);
}

base::Result<std::vector<Document>> SQLiteStorage::ListDocuments(const DocumentQuery& query) {
  // Built before a connection is leased, so a query the filter refuses costs no database work.
  ASSIGN_OR_RETURN(DocumentFilter filter, BuildDocumentFilter(query));
  // id breaks ties between equal creation times; without it, documents could repeat or go missing
  // between pages.
  return WithStatement(
      *pool_, DOCUMENT_COLUMNS DOCUMENT_WHERE " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
      [&](Statement& stmt) {
        // Returns 16, the LIMIT parameter, which makes OFFSET number 17.
        int next = BindDocumentFilter(stmt, filter);
        // LIMIT -1 is no limit: a zero limit with an offset still skips rows.
        stmt.Bind(next, query.limit > 0 ? query.limit : int64_t{-1});
        stmt.Bind(next + 1, query.offset);
        return CollectRows(stmt, ReadDocument);
      });
}

// Shares DOCUMENT_WHERE with ListDocuments but ignores limit and offset, so it gives the total
// behind a paged list. Rows that ReadDocument would skip are counted too.
base::Result<int64_t> SQLiteStorage::CountDocuments(const DocumentQuery& query) {
  ASSIGN_OR_RETURN(DocumentFilter filter, BuildDocumentFilter(query));
  return WithStatement(*pool_, "SELECT COUNT(*) FROM documents" DOCUMENT_WHERE,
                       [&](Statement& stmt) {
                         BindDocumentFilter(stmt, filter);
                         return SingleInt(stmt);
                       });
}

// --- chunks ---

base::Status SQLiteStorage::CreateChunk(Chunk& chunk) {
  if (chunk.id.empty()) {
    ASSIGN_OR_RETURN(chunk.id, NewId());
  }
  // Unlike CreateDocument, this keeps a time the caller has set and fills in just an unset one.
  if (chunk.created_at == Time{}) chunk.created_at = options_.now();
  RETURN_IF_ERROR(SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kCreateChunk, chunk)));
  // Reached only after success, so a failed insert does not move the generation.
  chunk_generation_.fetch_add(1);
  return base::Ok();
}

base::Status SQLiteStorage::CreateChunks(const std::vector<Chunk>& chunks) {
  // Nothing to insert, so neither the queue nor the generation is touched.
  if (chunks.empty()) return base::Ok();
  RETURN_IF_ERROR(SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kCreateChunks, chunks)));
  chunk_generation_.fetch_add(1);
  return base::Ok();
}

base::Status SQLiteStorage::ReplaceChunks(std::string_view document_id,
                                          const std::vector<Chunk>& chunks) {
  // There is no shortcut for an empty list: the request must still run to delete the document's
  // old chunks.
  RETURN_IF_ERROR(SendWriteOp(std::make_shared<WriteOp>(
      WriteOp::Type::kReplaceChunks, WriteOp::ChunkReplacement{std::string(document_id), chunks})));
  chunk_generation_.fetch_add(1);
  return base::Ok();
}

// The index on document_id and chunk_index is not unique, so LIMIT 1 settles for one row if two
// chunks share a position.
base::Result<std::optional<Chunk>> SQLiteStorage::GetChunkByIndex(std::string_view document_id,
                                                                  int64_t index) {
  return QueryFirstRow(*pool_, ReadChunk,
                       CHUNK_COLUMNS " WHERE c.document_id = ? AND c.chunk_index = ? LIMIT 1",
                       document_id, index);
}

base::Result<std::vector<Chunk>> SQLiteStorage::GetChunksByDocument(std::string_view document_id) {
  return QueryRows(*pool_, ReadChunk,
                   CHUNK_COLUMNS " WHERE c.document_id = ? ORDER BY c.chunk_index", document_id);
}

// The result has one slot per id in the order given, empty where no chunk was found. A repeated id
// is looked up again and fills each of its slots.
base::Result<std::vector<std::optional<Chunk>>> SQLiteStorage::GetChunksById(
    std::span<const std::string_view> ids) {
  using Chunks = std::vector<std::optional<Chunk>>;
  if (ids.empty()) return Chunks();
  // One lookup of the primary key per id: a search asks for a handful, and
  // the statement's text stays the same whatever their number.
  return WithStatement(
      *pool_, CHUNK_COLUMNS " WHERE c.id = ?", [ids](Statement& stmt) -> base::Result<Chunks> {
        Chunks out;
        out.reserve(ids.size());
        for (std::string_view id : ids) {
          // SQLite refuses new bindings on a statement that has been stepped but not reset, so
          // this must come before BindAll.
          stmt.Reset();
          stmt.BindAll(id);
          // FirstRow treats an unreadable chunk as an error, which here fails the whole lookup.
          ASSIGN_OR_RETURN(std::optional<Chunk> chunk, FirstRow<Chunk>(stmt, ReadChunk));
          out.push_back(std::move(chunk));
        }
        return out;
      });
}

// Loads texts and vectors of the whole table into memory; ScanChunksWithVectors visits the same
// kind of rows without copying them.
base::Result<std::vector<Chunk>> SQLiteStorage::GetAllChunks() {
  return QueryRows(*pool_, ReadChunk, CHUNK_COLUMNS " WHERE c.embedding IS NOT NULL");
}

// Splits the rowids into ranges and reads them on several threads, each with its own connection.
// `visit` is called from those threads at the same time, so it must keep its state apart by part
// number, and it must copy what it wants to keep from a row.
base::Status SQLiteStorage::ScanChunksWithVectors(unsigned parts, const ChunkVisitor& visit) {
  // This pair means an empty range. min() over no rows is NULL, so an empty table leaves it
  // unchanged and the scan ends below.
  int64_t first = 0, last = -1;
  {
    ASSIGN_OR_RETURN(ConnectionPool::Lease lease, pool_->Acquire());
    auto conn = lease.Lock();
    // Each bound on its own: SQLite reads one end of the table for a lone
    // min() or max(), but scans a whole index for the pair.
    ASSIGN_OR_RETURN(Statement stmt, conn->Prepare("SELECT (SELECT min(rowid) FROM chunks), "
                                                   "(SELECT max(rowid) FROM chunks)"));
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (row && !stmt.IsNull(0)) {
      first = stmt.Int64(0);
      last = stmt.Int64(1);
    }
  }
  if (last < first) return base::Ok();
  // Each range holds a connection for its whole read; leave one for others.
  const auto span = static_cast<uint64_t>(last - first) + 1;
  // With 4 connections at most 3 ranges run; with 1 the inner max still allows one range.
  parts = std::clamp<unsigned>(parts, 1, std::max(1, options_.max_open_connections - 1));
  // A range of few rows is not worth a thread and a connection, nor the
  // blocks its reader fills.
  const uint64_t min_rows = std::max<uint64_t>(1, options_.min_scan_range_rows);
  // Both divisions round up. For rowids 1 to 2500, 1000 rows at least and 3 parts allowed, 3499 /
  // 1000 keeps 3 parts and 2502 / 3 gives a step of 834: 1-834, 835-1668 and 1669-2500. The span
  // counts rowids, so gaps left by deletions make the ranges uneven.
  parts = static_cast<unsigned>(std::min<uint64_t>(parts, (span + min_rows - 1) / min_rows));
  const uint64_t step = (span + parts - 1) / parts;

  auto read_range = [&](unsigned part) -> base::Status {
    const int64_t from = first + static_cast<int64_t>(step * part);
    // The last range is cut at `last`. Rounding up can even put a range past the end: 5 rowids in
    // 4 parts have a step of 2, so part 3 starts at offset 6 and BETWEEN matches nothing.
    const int64_t to = std::min(last, from + static_cast<int64_t>(step) - 1);
    ASSIGN_OR_RETURN(ConnectionPool::Lease lease, pool_->Acquire());
    auto conn = lease.Lock();
    // Declared before the statement, so the statement has ended by the time the usual cache size
    // is put back.
    ASSIGN_OR_RETURN(SmallPageCache small_cache, SmallPageCache::Set(*conn));
    ASSIGN_OR_RETURN(Statement stmt,
                     conn->Prepare(CHUNK_COLUMNS " WHERE c.embedding IS NOT NULL"
                                                 " AND c.rowid BETWEEN ? AND ? ORDER BY c.rowid"));
    stmt.BindAll(from, to);
    while (true) {
      ASSIGN_OR_RETURN(bool row, stmt.Step());
      if (!row) return base::Ok();
      base::Result<ChunkRow> chunk = ReadChunkRow(stmt);
      if (chunk) visit(part, *chunk);
    }
  };
  // Sized before the threads start and not resized, so each thread writes its own slot without a
  // lock.
  std::vector<base::Status> outcomes(parts, base::Ok());
  {
    // The end of this block joins the threads, so each outcome is set before it is read below. The
    // calling thread reads part 0 itself.
    std::vector<std::jthread> readers;
    for (unsigned p = 1; p < parts; ++p) {
      readers.emplace_back([&, p] { outcomes[p] = read_range(p); });
    }
    outcomes[0] = read_range(0);
  }
  // Returns the failure of the lowest part number. `visit` may already have seen rows by then, so
  // the caller must discard partial results.
  for (base::Status& outcome : outcomes) RETURN_IF_ERROR(std::move(outcome));
  return base::Ok();
}

// There is no ORDER BY, so which matches survive the limit is left to SQLite. LIKE ignores case
// for ASCII letters by default.
base::Result<std::vector<Chunk>> SQLiteStorage::SearchByKeyword(std::string_view keyword,
                                                                int64_t limit) {
  // "%" and "_" in the keyword are LIKE's wildcards, on purpose: a user may
  // search "cell%wall". The keyword is bound, never part of the SQL.
  return QueryRows(*pool_, ReadChunk, CHUNK_COLUMNS " WHERE c.text LIKE ? LIMIT ?",
                   "%" + std::string(keyword) + "%", limit);
}

// Counts the bare table, so chunks without a vector and chunks without a document are included.
base::Result<int64_t> SQLiteStorage::CountChunks() {
  ASSIGN_OR_RETURN(int64_t count, QueryInt(*pool_, "SELECT COUNT(*) FROM chunks"), "count chunks");
  return count;
}

base::Result<int64_t> SQLiteStorage::CountChunksByDocument(std::string_view document_id) {
  ASSIGN_OR_RETURN(
      int64_t count,
      QueryInt(*pool_, "SELECT COUNT(*) FROM chunks WHERE document_id = ?", document_id),
      fmt::format("count chunks of {}", document_id));
  return count;
}

base::Result<double> SQLiteStorage::AvgChunkTextLength() {
  // SQLite's LENGTH counts characters of a text value, not bytes, so non-ASCII text weighs the
  // same as ASCII here.
  ASSIGN_OR_RETURN(double average,
                   WithStatement(*pool_, "SELECT AVG(LENGTH(text)) FROM chunks",
                                 [](Statement& stmt) -> base::Result<double> {
                                   ASSIGN_OR_RETURN(bool row, stmt.Step());
                                   // AVG over no rows is NULL.
                                   if (!row || stmt.IsNull(0)) return 0.0;
                                   return stmt.Double(0);
                                 }),
                   "average chunk length");
  return average;
}

// Uses the same condition as the orphan delete, so it tells beforehand how many rows that would
// remove.
base::Result<int64_t> SQLiteStorage::CountOrphanChunks() {
  return QueryInt(
      *pool_, "SELECT COUNT(*) FROM chunks WHERE document_id NOT IN (SELECT id FROM documents)");
}

base::Result<int64_t> SQLiteStorage::DeleteOrphanChunks() {
  auto op = std::make_shared<WriteOp>(WriteOp::Type::kDeleteOrphanChunks, std::monostate());
  base::Result<int64_t> deleted = SendWriteOpCount(std::move(op));
  // A run that found no orphans leaves the generation alone.
  if (deleted && *deleted > 0) chunk_generation_.fetch_add(1);
  return deleted;
}

// Gives a number to compare with an earlier one: if it differs, chunks may have changed.
// data_version covers the whole file, so a write to another table can move it too.
base::Result<uint64_t> SQLiteStorage::ChunkVersion() {
  // Also guards last_data_version_ and external_changes_, which are read and changed together
  // below.
  std::lock_guard lock(watch_mu_);
  if (!watch_) return base::Fail("storage closed");
  auto conn = watch_->Lock();
  ASSIGN_OR_RETURN(Statement stmt, conn->Prepare("PRAGMA data_version"));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return base::Fail("PRAGMA data_version returned no row");
  int64_t data_version = stmt.Int64(0);
  if (data_version != last_data_version_) {
    // -1 stands for "not read yet": the first reading sets the starting point and does not count
    // as a change. Commits through the pool count later, since they too come from connections
    // other than the watch.
    if (last_data_version_ != -1) ++external_changes_;
    last_data_version_ = data_version;
  }
  // The generation is read after data_version: a write committed meanwhile
  // shows in one of the two, never in neither.
  return (external_changes_ << 32) + chunk_generation_.load();
}

// --- wiki ---

base::Status SQLiteStorage::CreateWikiIndex(WikiIndex& index) {
  if (index.id.empty()) {
    ASSIGN_OR_RETURN(index.id, NewId());
  }
  // The times are set here even if the caller filled them in, as for documents.
  index.created_at = index.updated_at = options_.now();
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kCreateWikiIndex, index));
}

base::Status SQLiteStorage::CreateWikiEntry(WikiEntry& entry) {
  if (entry.id.empty()) {
    ASSIGN_OR_RETURN(entry.id, NewId());
  }
  entry.created_at = entry.updated_at = options_.now();
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kCreateWikiEntry, entry));
}

base::Status SQLiteStorage::UpdateWikiEntry(WikiEntry& entry) {
  // An update has to name an existing row, so an empty id is refused here instead of being
  // generated as in CreateWikiEntry.
  if (entry.id.empty()) {
    return base::Fail("entry id is required", base::ErrorKind::kInvalidArgument);
  }
  // Changes the caller's entry before the write, so the new time stays there even if the write
  // fails.
  entry.updated_at = options_.now();
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kUpdateWikiEntry, entry));
}

// Removes the index's entries along with it, in one transaction.
base::Status SQLiteStorage::DeleteWikiIndex(std::string_view id) {
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kDeleteWikiIndex, std::string(id)));
}

base::Status SQLiteStorage::DeleteWikiEntry(std::string_view id) {
  return SendWriteOp(std::make_shared<WriteOp>(WriteOp::Type::kDeleteWikiEntry, std::string(id)));
}

base::Result<std::optional<WikiIndex>> SQLiteStorage::GetWikiIndex(std::string_view id) {
  return QueryFirstRow(*pool_, ReadWikiIndex, WIKI_INDEX_COLUMNS " WHERE id = ?", id);
}

// Titles compare byte by byte under SQLite's default collation, so "Zoo" sorts before "apple".
base::Result<std::vector<WikiIndex>> SQLiteStorage::ListWikiIndexes() {
  return QueryRows(*pool_, ReadWikiIndex, WIKI_INDEX_COLUMNS " ORDER BY title ASC");
}

base::Result<std::optional<WikiEntry>> SQLiteStorage::GetWikiEntry(std::string_view id) {
  return QueryFirstRow(*pool_, ReadWikiEntry, WIKI_ENTRY_COLUMNS " WHERE id = ?", id);
}

// Newest first; entries with equal creation times have no fixed order among themselves.
base::Result<std::vector<WikiEntry>> SQLiteStorage::ListWikiEntries(std::string_view index_id) {
  return QueryRows(*pool_, ReadWikiEntry,
                   WIKI_ENTRY_COLUMNS " WHERE index_id = ? ORDER BY created_at DESC", index_id);
}

#undef CHUNK_COLUMNS
#undef DOCUMENT_COLUMNS
#undef DOCUMENT_WHERE
#undef WIKI_INDEX_COLUMNS
#undef WIKI_ENTRY_COLUMNS

}  // namespace retrieval::storage
