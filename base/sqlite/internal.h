// Package-private helpers of base/sqlite.
#ifndef BASE_SQLITE_INTERNAL_H_
#define BASE_SQLITE_INTERNAL_H_

#include "base/error/error.h"

struct sqlite3;

namespace base::sqlite::internal {

// The error of result code rc on connection db (db may be null).
Error MakeError(sqlite3* db, int rc);

}  // namespace base::sqlite::internal

#endif  // BASE_SQLITE_INTERNAL_H_
