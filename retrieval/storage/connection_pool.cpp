/*
 * Lends SQLite connections to callers and limits how many exist at once. Acquire takes an idle
 * connection or reserves a slot and opens a new one; the Lease's destructor passes it to Release,
 * which keeps it or closes it. Threads share the idle list, the slot count and the closed flag
 * under one mutex, and wait on one condition variable for changes. Close, also run by the
 * destructor, blocks until the slot count is zero, so a thread must not call it while holding a
 * lease itself.
 */
#include "retrieval/storage/connection_pool.h"

#include <algorithm>

namespace retrieval::storage {

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), db_(std::move(other.db_)) {
  // The moved-from lease loses its pool as well as its connection, so only the new lease returns
  // the connection.
  other.pool_ = nullptr;
}

ConnectionPool::Lease::~Lease() {
  if (pool_ != nullptr && db_ != nullptr) pool_->Release(std::move(db_));
}

ConnectionPool::ConnectionPool(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(options) {}

ConnectionPool::~ConnectionPool() { Close(); }

base::Result<std::unique_ptr<ConnectionPool>> ConnectionPool::Open(
    const std::filesystem::path& path, Options options) {
  // max_open is raised first because clamp needs an upper bound no lower than 0: 0 and 5 become 1
  // and 1.
  options.max_open = std::max(options.max_open, 1);
  options.max_idle = std::clamp(options.max_idle, 0, options.max_open);
  std::unique_ptr<ConnectionPool> pool(new ConnectionPool(path, options));
  // This lease ends when Open returns, which puts the connection on the idle list, or closes it if
  // max_idle is 0.
  ASSIGN_OR_RETURN(Lease first, pool->Acquire());
  return pool;
}

base::Result<ConnectionPool::Lease> ConnectionPool::Acquire() {
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < options_.max_open; });
    if (closed_) return base::Fail("database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<base::sqlite::Database> db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(db));
    }
    ++open_;  // reserves the slot while the file is opened without the lock
  }
  base::Result<std::unique_ptr<base::sqlite::Database>> db =
      base::sqlite::Database::Open(path_, options_.open);
  if (!db) {
    std::lock_guard lock(mu_);
    // Without giving the reserved slot back, Close would wait for a connection that never came to
    // exist.
    --open_;
    changed_.notify_all();
    return base::Fail(std::move(db).error());
  }
  return Lease(this, std::move(*db));
}

void ConnectionPool::Release(std::unique_ptr<base::sqlite::Database> db) {
  {
    std::lock_guard lock(mu_);
    if (!closed_ && static_cast<int>(idle_.size()) < options_.max_idle) {
      idle_.push_back(std::move(db));
      changed_.notify_all();
      return;
    }
  }
  // The file is closed outside the lock; the slot is given up only after it,
  // so Close returns once every connection is really closed.
  db.reset();
  std::lock_guard lock(mu_);
  --open_;
  changed_.notify_all();
}

void ConnectionPool::Close() {
  std::vector<std::unique_ptr<base::sqlite::Database>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    changed_.notify_all();
  }
  size_t closed_now = idle.size();
  idle.clear();
  std::unique_lock lock(mu_);
  // The slots are subtracted only after the files are closed. A repeated call finds no idle
  // connections, subtracts 0 and just waits for the count to be zero.
  open_ -= static_cast<int>(closed_now);
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_ == 0; });
}

}  // namespace retrieval::storage
