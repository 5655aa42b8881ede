/*
 * Drives one sqlite3 prepared statement through binding, stepping and reading columns. The Bind
 * calls can be chained unchecked because the first failure stays in bind_error_, which Step
 * returns before it touches the statement. Column reads apply to the row that the last Step
 * produced, and Reset prepares for another run. A null stmt_ marks an object that owns nothing, so
 * Release does nothing for it.
 */
#include "base/sqlite/statement.h"

#include <sqlite3.h>

#include <utility>

#include "base/sqlite/connection.h"
#include "base/sqlite/internal.h"

namespace base::sqlite {

// Leaves other.stmt_ null, so the handle has one owner and is released once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_owner_(other.cache_owner_),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old handle must go before stmt_ is overwritten, or it would leak.
    Release();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_owner_ = other.cache_owner_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { Release(); }

void Statement::Release() {
  if (stmt_ == nullptr) return;
  if (cache_owner_ != nullptr) {
    cache_owner_->ReturnToCache(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// Keeps the first failure only: if parameters 1 and 3 both fail, Step reports the one for 1.
void Statement::KeepBindError(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = internal::MakeError(nullptr, rc);
}

Statement& Statement::Bind(int index, int64_t value) {
  KeepBindError(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  KeepBindError(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // A null data pointer would bind NULL; the empty text must stay text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes sqlite3 take its own copy, so the caller's text may die after this
  // call.
  KeepBindError(
      sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::Bind(int index, std::nullptr_t) {
  KeepBindError(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::Step() {
  if (bind_error_) return Fail(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error error = internal::MakeError(db_, rc);
  // Leave the statement reusable; its failure was already taken.
  sqlite3_reset(stmt_);
  return Fail(std::move(error));
}

Status Statement::Run() {
  while (true) {
    ASSIGN_OR_RETURN(bool row, Step());
    if (!row) return Ok();
  }
}

// sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
// again then reads as NULL.
void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return std::string();
  // Asked after sqlite3_column_text, whose conversion can change the byte count. Using the count
  // keeps embedded NUL bytes.
  int size = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

std::string_view Statement::BlobView(int column) const {
  const void* blob = sqlite3_column_blob(stmt_, column);
  // A zero-length blob also comes back as a null pointer.
  if (blob == nullptr) return {};
  int size = sqlite3_column_bytes(stmt_, column);
  return {static_cast<const char*>(blob), static_cast<size_t>(size)};
}

}  // namespace base::sqlite
