/*
 * Brings a SQLite file to the current tables and data in three steps, called in this order when a
 * store opens: CreateTables, MigrateColumns, RepairDocumentNames. The later steps read and change
 * tables that the first has made sure of. They can run again on a current file: tables are guarded
 * by IF NOT EXISTS, columns by HasColumn, and data updates by conditions that look for old values.
 * The steps share no state but the connection.
 */
#include "retrieval/storage/schema.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <array>
#include <utility>
#include <vector>

#include "base/sqlite/error.h"
#include "base/sqlite/sql.h"

namespace retrieval::storage {
namespace {

using base::sqlite::Connection;
using base::sqlite::Sql;

// Order matters: an index needs its table first. IF NOT EXISTS leaves an existing table as it is,
// so a column added here reaches older files only through an entry in kNewColumns.
constexpr std::array<Sql, 8> kSchema = {
    R"(CREATE TABLE IF NOT EXISTS documents (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  storage_path TEXT DEFAULT '',
  doc_type TEXT NOT NULL,
  content_type TEXT,
  status TEXT NOT NULL,
  error TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    "CREATE INDEX IF NOT EXISTS idx_docs_status ON documents(status)",
    R"(CREATE TABLE IF NOT EXISTS chunks (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL,
  text TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  page INTEGER DEFAULT 0,
  section TEXT DEFAULT '',
  embedding BLOB,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE
))",
    "CREATE INDEX IF NOT EXISTS idx_chunks_doc ON chunks(document_id)",
    "CREATE INDEX IF NOT EXISTS idx_chunks_index ON chunks(document_id, chunk_index)",
    R"(CREATE TABLE IF NOT EXISTS wiki_indexes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS wiki_entries (
  id TEXT PRIMARY KEY,
  index_id TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (index_id) REFERENCES wiki_indexes(id) ON DELETE CASCADE
))",
    "CREATE INDEX IF NOT EXISTS idx_wiki_entries_index ON wiki_entries(index_id)",
};

struct NewColumn {
  std::string_view table;
  std::string_view column;
  Sql declaration;
};

// The declarations repeat those in kSchema, so a migrated column gets the same type and default as
// in a new file.
constexpr std::array<NewColumn, 3> kNewColumns = {{
    {"documents", "storage_path", "TEXT DEFAULT ''"},
    {"chunks", "page", "INTEGER DEFAULT 0"},
    {"chunks", "section", "TEXT DEFAULT ''"},
}};

base::Result<bool> HasColumn(Connection& conn, std::string_view table, std::string_view column) {
  ASSIGN_OR_RETURN(std::vector<base::sqlite::ColumnInfo> columns, conn.TableInfo(table));
  for (const auto& info : columns) {
    if (info.name == column) return true;
  }
  return false;
}

}  // namespace

base::Status CreateTables(Connection& conn) {
  for (const Sql& statement : kSchema) {
    RETURN_IF_ERROR(conn.Exec(statement), "failed to create table");
  }
  return base::Ok();
}

base::Status MigrateColumns(Connection& conn) {
  bool added = false;
  for (const NewColumn& c : kNewColumns) {
    ASSIGN_OR_RETURN(bool present, HasColumn(conn, c.table, c.column), "failed to migrate schema");
    // Skipping a present column matters because SQLite has no IF NOT EXISTS for ADD COLUMN and
    // refuses a duplicate.
    if (present) continue;
    base::Status done = conn.AddColumnIfMissing(c.table, c.column, c.declaration);
    if (done.has_value()) {
      added = true;
      continue;
    }
    // Another connection may add the column between the check and the ALTER,
    // which then fails with a plain SQLITE_ERROR: the column being there now
    // is success.
    if (base::sqlite::PrimaryCode(done.error()) == SQLITE_ERROR) {
      // If this second look fails too, the error of the ALTER is the one returned, not that of the
      // look.
      base::Result<bool> now = HasColumn(conn, c.table, c.column);
      if (now.has_value() && *now) continue;
    }
    return base::Fail(base::Error::Wrap("failed to migrate schema", std::move(done).error()));
  }

  // These run on every open, whether or not a column was added; the WHERE clauses leave rows
  // without NULLs untouched.
  constexpr std::array<Sql, 3> kDocumentNulls = {
      "UPDATE documents SET storage_path = '' WHERE storage_path IS NULL",
      "UPDATE documents SET content_type = '' WHERE content_type IS NULL",
      "UPDATE documents SET error = '' WHERE error IS NULL",
  };
  for (const Sql& statement : kDocumentNulls) {
    RETURN_IF_ERROR(conn.Run(statement), "failed to normalise document columns");
  }
  // No index covers section or page, so the chunk updates read the whole table; an open that added
  // no column skips that cost.
  if (!added) return base::Ok();

  constexpr std::array<Sql, 2> kChunkNulls = {
      "UPDATE chunks SET section = '' WHERE section IS NULL",
      "UPDATE chunks SET page = 0 WHERE page IS NULL",
  };
  for (const Sql& statement : kChunkNulls) {
    RETURN_IF_ERROR(conn.Run(statement), "failed to normalise chunk columns");
  }
  return base::Ok();
}

std::string_view PathBase(std::string_view name) {
  // For "a/b\c.pdf//" the last character that is no slash is at 8, so the name is cut to
  // "a/b\c.pdf"; its last slash is at 3, which leaves "c.pdf".
  size_t end = name.find_last_not_of("/\\");
  if (end == std::string_view::npos) return {};
  name = name.substr(0, end + 1);
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

base::Status RepairDocumentNames(Connection& conn) {
  // Renames are collected first and applied once the block has ended the SELECT, so no row is
  // updated under a running scan.
  std::vector<std::pair<std::string, std::string>> renames;  // id, new name
  {
    ASSIGN_OR_RETURN(
        base::sqlite::Statement select,
        conn.Prepare(
            "SELECT id, name FROM documents WHERE instr(name, '/') > 0 OR instr(name, '\\') > 0"),
        "failed to scan document names");
    while (true) {
      ASSIGN_OR_RETURN(bool row, select.Step(), "failed to read document names");
      if (!row) break;
      // SQLite lets a TEXT PRIMARY KEY hold NULL, so the id is checked as well as the name.
      if (select.IsNull(0) || select.IsNull(1)) {
        return base::Fail(
            base::Error::Wrap("failed to scan document name", base::Error("NULL id or name")));
      }
      std::string id = select.Text(0);
      std::string name = select.Text(1);
      std::string_view base_name = PathBase(name);
      // base_name is a view into name, which ends with this pass of the loop; the pair stores its
      // own copy.
      if (!base_name.empty() && base_name != name) renames.emplace_back(id, base_name);
    }
  }
  // No transaction is opened here: after a failure the earlier renames stay, and the next run
  // finds the remaining ones.
  for (const auto& [id, base_name] : renames) {
    RETURN_IF_ERROR(conn.Run("UPDATE documents SET name = ? WHERE id = ?", base_name, id),
                    fmt::format("failed to repair document name {}", id));
  }
  return base::Ok();
}

}  // namespace retrieval::storage
