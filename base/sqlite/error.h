// SQLite failures as base::Error values.
//
// Every error from this package carries a ResultCode detail, so callers can
// tell a busy database from a statement whose values were refused without
// parsing text.
#ifndef BASE_SQLITE_ERROR_H_
#define BASE_SQLITE_ERROR_H_

#include <optional>

#include "base/error/error.h"

namespace base::sqlite {

// The SQLite result code of a failure (the SQLITE_* constants of sqlite3.h).
struct ResultCode {
  int primary = 0;
  int extended = 0;
};

// The primary result code of the first SQLite failure in the cause chain.
std::optional<int> PrimaryCode(const Error& error);

// The database was locked by another connection beyond the busy time-out.
bool IsBusy(const Error& error);

// The database, or the disk under it, had no room for the write
// (SQLITE_FULL): a condition that passes once space is freed.
bool IsFull(const Error& error);

// The statement's own values were refused (a constraint or trigger, a text too
// large, a wrong type or parameter index), as opposed to the database being
// unavailable: other rows may still be written.
bool IsValueRejected(const Error& error);

// The error returned when a query that must yield a row yields none.
Error NoRows();

}  // namespace base::sqlite

#endif  // BASE_SQLITE_ERROR_H_
