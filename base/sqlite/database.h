// An SQLite database file with the program's standard settings.
//
// Open applies write-ahead logging, foreign keys, a busy time-out and the
// page cache's size to the file's one connection. Every statement of the process runs on that
// connection in turn: Lock hands it to one thread at a time, for as long as
// the returned guard lives (keep a transaction inside one guard).
#ifndef BASE_SQLITE_DATABASE_H_
#define BASE_SQLITE_DATABASE_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/error/error.h"
#include "base/sqlite/connection.h"

namespace base::sqlite {

struct OpenOptions {
  // How long a statement waits for another connection's lock before it fails.
  std::chrono::milliseconds busy_timeout{5000};
  // Journal mode WAL with synchronous NORMAL: a commit survives the program
  // crashing; only a power loss may drop the newest commits.
  bool write_ahead_log = true;
  bool foreign_keys = true;
  // The most the connection keeps of the file's pages in memory; 0 leaves
  // SQLite's default (2 MiB). Pages dropped from it are read again from the
  // system's file cache when needed.
  int page_cache_kib = 0;
};

class Database {
 public:
  // Opens or creates the file; fails when the file cannot be opened or the
  // settings cannot be applied.
  static Result<std::unique_ptr<Database>> Open(const std::filesystem::path& path,
                                                const OpenOptions& options = {});
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Exclusive use of the connection while the guard lives.
  class Guard {
   public:
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    friend class Database;
    Guard(std::mutex& mu, Connection* conn) : lock_(mu), conn_(conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };
  Guard Lock() { return Guard(mu_, conn_.get()); }

  const std::filesystem::path& path() const { return path_; }

 private:
  Database(std::filesystem::path path, std::unique_ptr<Connection> conn)
      : path_(std::move(path)), conn_(std::move(conn)) {}

  std::filesystem::path path_;
  std::mutex mu_;  // guards the use of conn_
  std::unique_ptr<Connection> conn_;
};

}  // namespace base::sqlite

#endif  // BASE_SQLITE_DATABASE_H_
