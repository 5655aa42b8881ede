#include "clients/agent/desktop/internal/memory/store_marks.h"

#include "base/sqlite/statement.h"
#include "base/text/ascii.h"
#include "clients/agent/desktop/internal/memory/crypto.h"

namespace desktop::memory {

using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Sql;
using base::sqlite::Statement;

namespace {

constexpr Sql kCreateMarks =
    "CREATE TABLE IF NOT EXISTS store_marks ("
    "name TEXT PRIMARY KEY, schema_version INTEGER NOT NULL)";
constexpr Sql kSchemaVersion = "PRAGMA schema_version";
constexpr Sql kSelectMark = "SELECT schema_version FROM store_marks WHERE name = ?";
constexpr Sql kSetMark = "INSERT OR REPLACE INTO store_marks (name, schema_version) VALUES (?, ?)";
constexpr Sql kClearMark = "DELETE FROM store_marks WHERE name = ?";

std::string_view MarkName(StoreMark mark) {
  switch (mark) {
    case StoreMark::kMended:
      return "mended";
    case StoreMark::kDigested:
      return "digested";
  }
  return "";
}

Result<int64_t> SchemaVersion(Connection& conn) {
  ASSIGN_OR_RETURN(Statement stmt, conn.Prepare(kSchemaVersion));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return base::Fail("schema version: no row");
  return stmt.Int64(0);
}

}  // namespace

Status CreateMarkTable(Connection& conn) { return conn.Exec(kCreateMarks); }

bool HasMark(Connection& conn, StoreMark mark) {
  Result<int64_t> schema = SchemaVersion(conn);
  if (!schema) return false;
  Result<Statement> stmt = conn.Prepare(kSelectMark);
  if (!stmt) return false;
  stmt->BindAll(MarkName(mark));
  Result<bool> row = stmt->Step();
  return row.has_value() && *row && !stmt->IsNull(0) && stmt->Int64(0) == *schema;
}

Status SetMark(Connection& conn, StoreMark mark) {
  ASSIGN_OR_RETURN(int64_t schema, SchemaVersion(conn), "set mark");
  RETURN_IF_ERROR(conn.Run(kSetMark, MarkName(mark), schema), "set mark");
  return Ok();
}

Status ClearMark(Connection& conn, StoreMark mark) {
  RETURN_IF_ERROR(conn.Run(kClearMark, MarkName(mark)), "clear mark");
  return Ok();
}

bool StoredAsSealed(std::string_view stored) {
  return base::text::HasPrefixFoldAscii(stored, kEncryptedPrefix);
}

}  // namespace desktop::memory
