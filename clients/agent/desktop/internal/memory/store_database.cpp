#include "clients/agent/desktop/internal/memory/store_database.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include "base/fs/directories.h"

namespace desktop::memory {

using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Database;

namespace {

// Thousands of records are read in a few passes at start-up and by searches
// that go through the full-text index: the cache need not hold the file.
constexpr int kPageCacheKib = 512;

}  // namespace

StoreOptions WithSystemDefaults(StoreOptions options) {
  if (!options.now) options.now = SystemNow;
  if (!options.random) options.random = base::crypto::SystemRandom;
  return options;
}

Result<std::unique_ptr<Database>> OpenStoreDatabase(
    const std::filesystem::path& path, std::chrono::milliseconds busy_timeout,
    const std::function<Status(Connection&)>& migrate) {
  RETURN_IF_ERROR(base::fs::CreateDirectories(path.parent_path(), 0700), "mkdir");
  ASSIGN_OR_RETURN(
      std::unique_ptr<Database> db,
      Database::Open(path, {.busy_timeout = busy_timeout, .page_cache_kib = kPageCacheKib}),
      "open db");
  // Returning early destroys the handle, which closes the file.
  auto conn = db->Lock();
  RETURN_IF_ERROR(conn->Ping(), "ping db");
  // Freed pages are zeroed, so that rewritten full-text rows do not linger in
  // the file.
  RETURN_IF_ERROR(conn->Exec("PRAGMA secure_delete = ON"), "secure delete");
  RETURN_IF_ERROR(migrate(*conn), "migrate");
  // Mending at open reads every record; later reads want few of them.
  conn->ReleaseCache();
  return db;
}

Result<bool> ColumnExists(Connection& conn, std::string_view table, std::string_view column) {
  ASSIGN_OR_RETURN(std::vector<base::sqlite::ColumnInfo> columns, conn.TableInfo(table));
  for (const base::sqlite::ColumnInfo& info : columns) {
    if (info.name == column) return true;
  }
  return false;
}

Status AddColumnIfNotExists(Connection& conn, std::string_view table, std::string_view column,
                            base::sqlite::Sql definition) {
  ASSIGN_OR_RETURN(bool exists, ColumnExists(conn, table, column),
                   fmt::format("check column {}.{}", table, column));
  if (exists) return Ok();
  RETURN_IF_ERROR(conn.AddColumnIfMissing(table, column, definition),
                  fmt::format("add column {}.{}", table, column));
  return Ok();
}

namespace internal {

RunningOperation::~RunningOperation() {
  if (store_ != nullptr) store_->OperationEnded();
}

}  // namespace internal

StoreUse::StoreUse(internal::RunningOperation running, Database& db,
                   std::shared_ptr<const Crypto> crypto, const base::Context& ctx)
    : running_(std::move(running)), crypto_(std::move(crypto)), ctx_(ctx) {
  guard_.emplace(db.Lock());
  sqlite3* handle = (*guard_)->handle();
  interrupt_ = ctx_.OnCancel([handle] { sqlite3_interrupt(handle); });
}

Status StoreUse::Check() const {
  if (std::optional<Error> err = ctx_.Err()) return Fail(std::move(*err));
  return Ok();
}

Result<StoreUse> StoreDatabase::Use(const base::Context& ctx) {
  if (std::optional<Error> err = ctx.Err()) return Fail(std::move(*err));
  Database* db = nullptr;
  std::shared_ptr<const Crypto> crypto;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return closing_ || waiting_swaps_ == 0; });
    if (closing_ || !db_) return Fail("sql: database is closed");
    ++running_;
    db = db_.get();
    crypto = crypto_;
  }
  // Counted from here on, so Close waits for this operation; the wait for the
  // connection happens outside the lock.
  internal::RunningOperation running(this);
  StoreUse use(std::move(running), *db, std::move(crypto), ctx);
  // The wait for the connection may have outlasted the context.
  RETURN_IF_ERROR(use.Check());
  return use;
}

void StoreDatabase::OperationEnded() {
  std::lock_guard lock(mu_);
  --running_;
  if (running_ == 0) changed_.notify_all();
}

void StoreDatabase::SetCrypto(std::shared_ptr<const Crypto> crypto) {
  std::unique_lock lock(mu_);
  ++waiting_swaps_;
  changed_.wait(lock, [this] { return running_ == 0; });
  crypto_ = std::move(crypto);
  --waiting_swaps_;
  changed_.notify_all();
}

Status StoreDatabase::Close() {
  std::unique_ptr<Database> db;
  {
    std::unique_lock lock(mu_);
    closing_ = true;
    changed_.notify_all();  // operations waiting behind a SetCrypto give up
    changed_.wait(lock, [this] { return running_ == 0; });
    db = std::move(db_);
  }
  return Ok();  // the file closes as `db` goes
}

}  // namespace desktop::memory
