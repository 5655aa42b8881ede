#include "base/sqlite/connection.h"

#include <sqlite3.h>

#include <climits>

#include "base/sqlite/error.h"
#include "base/sqlite/internal.h"

namespace base::sqlite {
namespace {

// An SQL identifier in double quotes, inner quotes doubled.
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

Transaction::~Transaction() {
  if (conn_ == nullptr) return;
  // Also after a failed COMMIT, which can leave the transaction open.
  // A failed ROLLBACK has no one to report to here; SQLite rolls back on its
  // own when the connection closes.
  if (sqlite3_get_autocommit(conn_->db_) == 0) conn_->ExecText("ROLLBACK").IgnoreError();
}

Status Transaction::Commit() {
  Connection* conn = conn_;
  Status status = conn->ExecText("COMMIT");
  if (status) conn_ = nullptr;
  return status;
}

Connection::~Connection() {
  for (auto& [text, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

Status Connection::ExecText(std::string_view text) {
  std::string owned(text);
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(internal::MakeError(db_, rc));
  return Ok();
}

Status Connection::Exec(Sql sql) { return ExecText(sql.text()); }

Result<Statement> Connection::PrepareUncached(std::string_view text) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Fail(internal::MakeError(db_, rc));
  }
  if (stmt == nullptr) return Fail(Error("empty statement", ErrorKind::kInvalidArgument));
  return Statement(db_, stmt, nullptr);
}

Result<Statement> Connection::Prepare(Sql sql) {
  auto [it, inserted] = cache_.try_emplace(std::string(sql.text()));
  CacheEntry& entry = it->second;
  if (inserted) {
    Result<Statement> fresh = PrepareUncached(sql.text());
    if (!fresh) {
      cache_.erase(it);
      return fresh;
    }
    entry.stmt = std::exchange(fresh->stmt_, nullptr);
    cached_by_handle_[entry.stmt] = &entry;
  }
  // A statement still stepping (a nested use of the same text) cannot be
  // shared: that caller gets a private copy.
  if (entry.in_use) return PrepareUncached(sql.text());
  entry.in_use = true;
  return Statement(db_, entry.stmt, this);
}

void Connection::ReturnToCache(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto it = cached_by_handle_.find(stmt);
  if (it != cached_by_handle_.end()) it->second->in_use = false;
}

Result<Transaction> Connection::Begin(TransactionMode mode) {
  RETURN_IF_ERROR(ExecText(mode == TransactionMode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN"));
  return Transaction(this);
}

Result<std::vector<ColumnInfo>> Connection::TableInfo(std::string_view table) {
  // The table-valued form of the pragma takes the table name as a parameter.
  ASSIGN_OR_RETURN(
      Statement stmt,
      Prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"));
  stmt.Bind(1, table);
  std::vector<ColumnInfo> columns;
  while (true) {
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
    ColumnInfo info;
    info.name = stmt.Text(0);
    info.type = stmt.Text(1);
    info.not_null = stmt.Int64(2) != 0;
    if (!stmt.IsNull(3)) info.default_value = stmt.Text(3);
    info.primary_key = static_cast<int>(stmt.Int64(4));
    columns.push_back(std::move(info));
  }
  return columns;
}

Status Connection::AddColumnIfMissing(std::string_view table, std::string_view column,
                                      Sql declaration) {
  ASSIGN_OR_RETURN(std::vector<ColumnInfo> columns, TableInfo(table));
  for (const ColumnInfo& info : columns) {
    if (info.name == column) return Ok();
  }
  // DDL takes no parameters: the names are quoted as identifiers and the
  // declaration is program text.
  std::string text = "ALTER TABLE " + QuoteIdentifier(table) + " ADD COLUMN " +
                     QuoteIdentifier(column) + " " + std::string(declaration.text());
  return ExecText(text);
}

int64_t Connection::Changes() const { return sqlite3_changes64(db_); }

void Connection::ReleaseCache() { sqlite3_db_release_memory(db_); }

int64_t Connection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

Status Connection::Ping() {
  ASSIGN_OR_RETURN(Statement stmt, Prepare("SELECT 1"));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return Fail(NoRows());
  return Ok();
}

}  // namespace base::sqlite
