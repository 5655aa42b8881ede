#include "base/sqlite/error.h"

#include <sqlite3.h>

namespace base::sqlite {

std::optional<int> PrimaryCode(const Error& error) {
  if (const ResultCode* code = error.Find<ResultCode>()) return code->primary;
  return std::nullopt;
}

bool IsBusy(const Error& error) {
  std::optional<int> code = PrimaryCode(error);
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool IsFull(const Error& error) { return PrimaryCode(error) == SQLITE_FULL; }

bool IsValueRejected(const Error& error) {
  std::optional<int> code = PrimaryCode(error);
  return code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG || code == SQLITE_MISMATCH ||
         code == SQLITE_RANGE;
}

Error NoRows() {
  return Error("no rows in result set", ErrorKind::kNotFound)
      .WithDetail(ResultCode{SQLITE_DONE, SQLITE_DONE});
}

namespace internal {

Error MakeError(sqlite3* db, int rc) {
  // The connection's message is specific ("UNIQUE constraint failed: ...");
  // it only describes rc when the connection's latest code is rc.
  int extended = rc;
  const char* text = nullptr;
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) {
    extended = sqlite3_extended_errcode(db);
    text = sqlite3_errmsg(db);
  }
  if (text == nullptr) text = sqlite3_errstr(rc);
  ErrorKind kind = ErrorKind::kUnknown;
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      kind = ErrorKind::kTimeout;
      break;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      kind = ErrorKind::kIo;
      break;
    case SQLITE_TOOBIG:
      kind = ErrorKind::kTooLarge;
      break;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      kind = ErrorKind::kInvalidArgument;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      kind = ErrorKind::kParse;
      break;
    default:
      break;
  }
  return Error(text, kind).WithDetail(ResultCode{rc & 0xff, extended});
}

}  // namespace internal
}  // namespace base::sqlite
