#include "base/sqlite/database.h"

#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <string>

#include "base/sqlite/internal.h"
#ifdef _WIN32
#include "base/fs/system_path.h"
#endif

namespace base::sqlite {

Result<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& path,
                                                 const OpenOptions& options) {
  // SQLite creates a missing file with mode 0644 and gives its "-wal" and
  // "-shm" files the database's mode: a missing file is made owner-only
  // first. Only a file this call creates is opened here: closing any
  // descriptor of a file drops every POSIX lock this process holds on it,
  // so touching a database other connections have open would silently
  // release their locks.
#ifndef _WIN32
  int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made >= 0) ::close(made);
#endif
  sqlite3* raw = nullptr;
  // The connection is guarded by Database's own lock, so SQLite's per-call
  // mutex is not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // SQLite takes UTF-8 names on every system (on Windows path.c_str() is
  // UTF-16). On Windows a path past MAX_PATH goes in its "\\?\" form, which
  // SQLite passes on as it stands, so a store deep in a folder tree opens
  // without the system's long-path setting.
#ifdef _WIN32
  const std::u8string name = std::filesystem::path(base::fs::SystemPath(path)).u8string();
#else
  const std::u8string name = path.u8string();
#endif
  int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = internal::MakeError(raw, rc);
    sqlite3_close_v2(raw);
    return Fail(std::move(error));
  }
  sqlite3_extended_result_codes(raw, 1);
  auto conn = std::make_unique<Connection>(raw);

  rc = sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  if (rc != SQLITE_OK) return Fail(internal::MakeError(raw, rc));
  if (options.write_ahead_log) {
    ASSIGN_OR_RETURN(Statement stmt, conn->Prepare("PRAGMA journal_mode=WAL"));
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    // The pragma answers with the mode now in force; a file that cannot use
    // WAL (some network file systems) answers with its old mode.
    std::string mode = row ? stmt.Text(0) : std::string();
    if (mode != "wal") {
      return Fail(Errorf("journal mode WAL not available (mode \"{}\")", mode));
    }
    RETURN_IF_ERROR(conn->Exec("PRAGMA synchronous=NORMAL"));
  }
  if (options.foreign_keys) RETURN_IF_ERROR(conn->Exec("PRAGMA foreign_keys=ON"));
  return std::unique_ptr<Database>(new Database(path, std::move(conn)));
}

}  // namespace base::sqlite
