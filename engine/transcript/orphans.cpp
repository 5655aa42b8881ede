/*
 * Removes messages that have no session and installs the triggers that keep new ones out. The
 * triggers are looked up first, so a file that has them costs one query and no transaction.
 */
#include "engine/transcript/orphans.h"

#include <iterator>

#include "base/sqlite/statement.h"
#include "engine/transcript/schema.h"

namespace engine::transcript {

using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Statement;

namespace {

// Both names have to be found. If only one trigger exists the count is 1, the sweep runs again,
// and IF NOT EXISTS passes over the trigger already there.
Result<bool> HasGuards(Connection& conn) {
  ASSIGN_OR_RETURN(Statement stmt, conn.Prepare(schema::kCountOrphanGuards));
  stmt.BindAll(schema::kOrphanGuardNames[0], schema::kOrphanGuardNames[1]);
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  return row && stmt.Int64(0) == static_cast<int64_t>(std::size(schema::kOrphanGuardNames));
}

}  // namespace

Status KeepMessagesWithTheirSessions(Connection& conn) {
  ASSIGN_OR_RETURN(bool guarded, HasGuards(conn), "orphan guards");
  if (guarded) return Ok();
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin(), "orphan sweep");
  RETURN_IF_ERROR(conn.Run(schema::kDeleteOrphanMessages), "orphan sweep");
  for (base::sqlite::Sql guard : schema::kCreateOrphanGuards) {
    RETURN_IF_ERROR(conn.Exec(guard), "orphan guards");
  }
  return tx.Commit();
}

}  // namespace engine::transcript
