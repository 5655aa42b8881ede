// What the three memory stores share: their options, opening a database file
// the same way, the column-migration helpers, and the handle through which
// every operation reaches the file's one connection.
//
// Each store owns one StoreDatabase. An operation calls Use with its context
// and keeps the returned StoreUse for its whole length: the connection is its
// alone until then (other operations queue), a cancellation of the context
// interrupts the running statement, and Close waits for the operation to end.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "base/context/context.h"
#include "base/crypto/random.h"
#include "base/error/error.h"
#include "base/sqlite/database.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory {

struct StoreOptions {
  Clock now = SystemNow;
  // Draws the ids of new records.
  base::crypto::RandomSource random = base::crypto::SystemRandom;
  std::chrono::milliseconds busy_timeout{5000};
};

// Creates the file's folder (mode 0755, with parents), opens the file, checks
// the connection and runs `migrate`. Errors: "mkdir: ...", "open db: ...",
// "ping db: ...", "migrate: ..."; the file is closed again on failure.
base::Result<std::unique_ptr<base::sqlite::Database>> OpenStoreDatabase(
    const std::filesystem::path& path, std::chrono::milliseconds busy_timeout,
    const std::function<base::Status(base::sqlite::Connection&)>& migrate);

// True when `table` has a column named exactly `column`.
base::Result<bool> ColumnExists(base::sqlite::Connection& conn, std::string_view table,
                                std::string_view column);
// Adds the column with `definition` when it is missing. Errors: "check column
// table.column: ...", "add column table.column: ...".
base::Status AddColumnIfNotExists(base::sqlite::Connection& conn, std::string_view table,
                                  std::string_view column, base::sqlite::Sql definition);

// One operation's hold on a store: the connection, the cipher as it was when
// the operation began, and its context.
class StoreUse {
 public:
  StoreUse(StoreUse&&) = default;
  StoreUse& operator=(StoreUse&&) = delete;

  base::sqlite::Connection& conn() const { return **guard_; }
  const Crypto* crypto() const { return crypto_.get(); }
  // The context's error once it is cancelled or past its deadline; checked
  // before each statement, since an interrupt between statements is lost.
  base::Status Check() const;

 private:
  friend class StoreDatabase;
  StoreUse(std::shared_lock<std::shared_mutex> state, base::sqlite::Database& db,
           std::shared_ptr<const Crypto> crypto, const base::Context& ctx);

  std::shared_lock<std::shared_mutex> state_;
  std::optional<base::sqlite::Database::Guard> guard_;
  std::shared_ptr<const Crypto> crypto_;
  base::Context ctx_;
  // Last, so that it is unregistered before the connection is let go.
  base::CancelRegistration interrupt_;
};

class StoreDatabase {
 public:
  explicit StoreDatabase(std::unique_ptr<base::sqlite::Database> db) : db_(std::move(db)) {}

  // Fails with "sql: database is closed" after Close, and with the context's
  // error when it is already done.
  base::Result<StoreUse> Use(const base::Context& ctx);
  // As Use, for opening-time work that takes no context.
  base::Result<StoreUse> Use() { return Use(base::Context::Background()); }

  void SetCrypto(std::shared_ptr<const Crypto> crypto);
  // Waits for running operations, then closes the file; closing twice is no error.
  base::Status Close();

 private:
  std::shared_mutex state_mu_;  // guards db_ and crypto_; held shared by each StoreUse
  std::unique_ptr<base::sqlite::Database> db_;
  std::shared_ptr<const Crypto> crypto_;
};

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_
