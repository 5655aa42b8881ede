// What the three memory stores share: their options, opening a database file
// the same way, the column-migration helpers, and the handle through which
// every operation reaches the file's one connection.
//
// Each store owns one StoreDatabase. An operation calls Use with its context
// and keeps the returned StoreUse for its whole length: the connection is its
// alone until then (other operations queue), a cancellation of the context
// interrupts the running statement, and Close waits for the operation to end
// (new ones are refused from the moment Close begins).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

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

// `options` with the system clock and random source where it has none.
StoreOptions WithSystemDefaults(StoreOptions options);

// Creates the file's folder (mode 0700, with parents), opens the file, checks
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

class StoreDatabase;

namespace internal {

// An operation's place among the running ones of a store: counted from Use
// until the StoreUse ends.
class RunningOperation {
 public:
  explicit RunningOperation(StoreDatabase* store) : store_(store) {}
  RunningOperation(RunningOperation&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)) {}
  RunningOperation& operator=(RunningOperation&&) = delete;
  ~RunningOperation();

 private:
  StoreDatabase* store_;
};

}  // namespace internal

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
  StoreUse(internal::RunningOperation running, base::sqlite::Database& db,
           std::shared_ptr<const Crypto> crypto, const base::Context& ctx);

  // First, so that it ends last: Close waits for it.
  internal::RunningOperation running_;
  std::optional<base::sqlite::Database::Guard> guard_;
  std::shared_ptr<const Crypto> crypto_;
  base::Context ctx_;
  // Last, so that it is unregistered before the connection is let go.
  base::CancelRegistration interrupt_;
};

class StoreDatabase {
 public:
  explicit StoreDatabase(std::unique_ptr<base::sqlite::Database> db) : db_(std::move(db)) {}

  // Fails with "sql: database is closed" once Close has begun, and with the
  // context's error when it is already done. Waits while a SetCrypto is
  // waiting for the running operations.
  base::Result<StoreUse> Use(const base::Context& ctx);
  // As Use, for opening-time work that takes no context.
  base::Result<StoreUse> Use() { return Use(base::Context::Background()); }

  // Holds back new operations, waits for the running ones, then swaps the
  // cipher: no operation that began before it returns still runs after.
  void SetCrypto(std::shared_ptr<const Crypto> crypto);
  // Stops new operations at once (they fail with the closed error), waits for
  // the running ones, then closes the file; closing twice is no error.
  // Callers that never pause cannot keep it waiting.
  base::Status Close();

 private:
  friend class internal::RunningOperation;
  void OperationEnded();

  std::mutex mu_;  // guards every member below
  std::condition_variable changed_;
  std::unique_ptr<base::sqlite::Database> db_;
  std::shared_ptr<const Crypto> crypto_;
  bool closing_ = false;
  int running_ = 0;        // operations between Use and the end of their StoreUse
  int waiting_swaps_ = 0;  // SetCrypto calls waiting for running_ to reach 0
};

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_DATABASE_H_
