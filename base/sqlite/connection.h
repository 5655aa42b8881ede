// One open SQLite connection: statements, transactions and schema checks.
//
// A Connection is reached only through Database::Lock, which gives one thread
// at a time the use of it; everything here assumes that lock is held.
// Prepared statements are cached by their text, so a statement that runs
// often is compiled once.
#ifndef BASE_SQLITE_CONNECTION_H_
#define BASE_SQLITE_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error/error.h"
#include "base/sqlite/sql.h"
#include "base/sqlite/statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace base::sqlite {

// One row of PRAGMA table_info.
struct ColumnInfo {
  std::string name;
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_value;
  int primary_key = 0;  // position in the primary key, 0 when not part of it
};

enum class TransactionMode {
  kDeferred,   // takes the write lock at the first write
  kImmediate,  // takes the write lock at once, waiting out the busy time-out
};

class Connection;

// An open transaction; rolled back when destroyed without Commit.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status Commit();

 private:
  friend class Connection;
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;  // null once committed or rolled back
};

class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements that take no parameters (schema set-up).
  Status Exec(Sql sql);
  // A prepared statement, from the cache when that statement is free.
  Result<Statement> Prepare(Sql sql);
  // Prepares, binds the arguments in order and steps until done.
  template <typename... Args>
  Status Run(Sql sql, const Args&... args) {
    ASSIGN_OR_RETURN(Statement stmt, Prepare(sql));
    stmt.BindAll(args...);
    return stmt.Run();
  }

  Result<Transaction> Begin(TransactionMode mode = TransactionMode::kImmediate);

  // The columns of a table, in order (empty when the table does not exist).
  Result<std::vector<ColumnInfo>> TableInfo(std::string_view table);
  // Adds `column` with `declaration` (for example "INTEGER NOT NULL DEFAULT 0")
  // unless the table already has a column of exactly that name. Table and
  // column names come from the program, never from outside input.
  Status AddColumnIfMissing(std::string_view table, std::string_view column, Sql declaration);

  // Rows changed by the latest INSERT, UPDATE or DELETE.
  int64_t Changes() const;
  int64_t LastInsertRowId() const;
  // A trivial query that proves the connection works.
  Status Ping();
  // Frees the cached pages no statement is using, after a pass over much of
  // the file whose pages later reads will not want.
  void ReleaseCache();

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  friend class Transaction;
  Result<Statement> PrepareUncached(std::string_view text);
  void ReturnToCache(sqlite3_stmt* stmt);
  Status ExecText(std::string_view text);

  sqlite3* db_;
  struct CacheEntry {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  std::unordered_map<std::string, CacheEntry> cache_;
  std::unordered_map<sqlite3_stmt*, CacheEntry*> cached_by_handle_;
};

}  // namespace base::sqlite

#endif  // BASE_SQLITE_CONNECTION_H_
