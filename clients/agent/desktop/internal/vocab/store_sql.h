// Pieces the store's operations share inside the package.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_SQL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_SQL_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/error/error.h"
#include "base/sqlite/connection.h"
#include "clients/agent/desktop/internal/vocab/records.h"

namespace desktop::vocab::internal {

// SQLite integers are signed: an id above this cannot be stored, so no row
// has it.
inline bool FitsSql(uint64_t id) { return id <= static_cast<uint64_t>(INT64_MAX); }
inline int64_t SqlId(uint64_t id) { return static_cast<int64_t>(id); }

// The first column of the first row as an integer; empty when there is no row.
template <typename... Args>
base::Result<std::optional<int64_t>> QueryInt(base::sqlite::Connection& conn, base::sqlite::Sql sql,
                                              const Args&... args) {
  ASSIGN_OR_RETURN(base::sqlite::Statement stmt, conn.Prepare(sql));
  stmt.BindAll(args...);
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return std::optional<int64_t>();
  return std::optional<int64_t>(stmt.Int64(0));
}

// Draw on a connection the caller already holds; `now` is the current time
// as stored text.
base::Result<Draw> DrawIn(base::sqlite::Connection& conn, uint64_t set_id, int64_t limit,
                          const std::string& now);

}  // namespace desktop::vocab::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_SQL_H_
