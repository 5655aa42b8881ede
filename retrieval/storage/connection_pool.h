// A small pool of connections to one SQLite file, so that reads on several
// threads run side by side (SQLite in WAL mode lets readers proceed while
// one connection writes).
//
// Each connection is a base::sqlite::Database opened with the program's
// settings (busy time-out, WAL, foreign keys). Acquire hands one connection
// to one caller until its Lease is destroyed; at most `max_open` exist at a
// time (further callers wait) and at most `max_idle` are kept between uses.
#ifndef RETRIEVAL_STORAGE_CONNECTION_POOL_H_
#define RETRIEVAL_STORAGE_CONNECTION_POOL_H_

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error/error.h"
#include "base/sqlite/database.h"

namespace retrieval::storage {

class ConnectionPool {
 public:
  struct Options {
    int max_open = 10;
    int max_idle = 5;
    base::sqlite::OpenOptions open;
  };

  // The use of one connection; returns it to the pool when destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();

    base::sqlite::Database& db() const { return *db_; }
    base::sqlite::Database::Guard Lock() const { return db_->Lock(); }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, std::unique_ptr<base::sqlite::Database> db)
        : pool_(pool), db_(std::move(db)) {}
    ConnectionPool* pool_;
    std::unique_ptr<base::sqlite::Database> db_;
  };

  // Opens the first connection at once, so that a file that cannot be opened
  // fails here rather than at the first query.
  static base::Result<std::unique_ptr<ConnectionPool>> Open(const std::filesystem::path& path,
                                                            Options options);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // Waits while `max_open` connections are in use. Fails with "database is
  // closed" after Close, or with the error of opening a new connection.
  base::Result<Lease> Acquire();

  // Refuses new leases, closes the idle connections and waits until every
  // lease has been returned (its connection is then closed). Idempotent.
  void Close();

 private:
  ConnectionPool(std::filesystem::path path, Options options);
  void Release(std::unique_ptr<base::sqlite::Database> db);

  const std::filesystem::path path_;
  const Options options_;

  std::mutex mu_;  // guards idle_, open_ and closed_
  std::condition_variable changed_;
  std::vector<std::unique_ptr<base::sqlite::Database>> idle_;
  int open_ = 0;  // connections that exist or are being opened
  bool closed_ = false;
};

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_CONNECTION_POOL_H_
