/*
 * Keeps procedures in one SQLite table, with fixed statements into which the methods bind their
 * values. Opening runs the migration through StoreOpener; after that, each operation first obtains
 * a StoreUse from the database, which can fail, and works on its connection. Save flattens the
 * lists to text and the times to their stored form, and ReadProcedureRow reverses this for both
 * Find and ExportAll. The column list, the column names used in errors and the column numbers in
 * the row reader must stay in the same order.
 */
#include "clients/agent/desktop/internal/memory/procedure_store.h"

#include <fmt/core.h>

#include "base/json/writer.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/memory/scan_error.h"

namespace desktop::memory {

using base::Context;
using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Sql;
using base::sqlite::Statement;

namespace {

// Only name, description and template are declared NOT NULL, so a row written by other means can
// hold NULL elsewhere; ReadProcedureRow checks for that.
constexpr Sql kCreateProceduresTable = R"sql(
CREATE TABLE IF NOT EXISTS procedures (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  template TEXT NOT NULL,
  few_shots TEXT,
  usage_count INTEGER DEFAULT 0,
  success_rate REAL DEFAULT 0,
  tags TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql";

constexpr Sql kCreateProceduresIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_procedures_name ON procedures(name)",
    "CREATE INDEX IF NOT EXISTS idx_procedures_tags ON procedures(tags)",
};

// A macro, so that the list joins the neighbouring literals at compile time and the statements can
// stay constexpr.
#define PROCEDURE_COLUMNS                                                                     \
  "id, name, description, template, few_shots, usage_count, success_rate, tags, created_at, " \
  "updated_at"

// The update part leaves out created_at, which is what preserves the first creation time when a
// stored id is saved again. An update also keeps the row's rowid, so the procedure holds its place
// in ExportAll.
constexpr Sql kSave = R"sql(
INSERT INTO procedures (id, name, description, template, few_shots, usage_count, success_rate,
                        tags, created_at, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
  name = excluded.name, description = excluded.description, template = excluded.template,
  few_shots = excluded.few_shots, usage_count = excluded.usage_count,
  success_rate = excluded.success_rate, tags = excluded.tags, updated_at = excluded.updated_at)sql";
// The tags arrive as one JSON array, so any number of them fits one
// statement; each is a LIKE test of its own, any one of them qualifies.
constexpr Sql kFind = "SELECT " PROCEDURE_COLUMNS
                      " FROM procedures"
                      " WHERE (json_array_length(?) = 0 OR EXISTS (SELECT 1 FROM json_each(?) AS t"
                      "   WHERE procedures.tags LIKE '%' || t.value || '%'))"
                      " AND (? = '' OR name LIKE ? OR description LIKE ? OR template LIKE ?)"
                      " ORDER BY success_rate DESC, usage_count DESC LIMIT ?";
// The id is a text key, so the table has a separate rowid to order by.
constexpr Sql kSelectAllProcedures = "SELECT " PROCEDURE_COLUMNS " FROM procedures ORDER BY rowid";
#undef PROCEDURE_COLUMNS

// SQLite evaluates the right-hand sides against the old row, so the rate uses the count before the
// increment. A rate of 0.5 over 3 uses plus a success gives (0.5 * 3 + 1) / 4 = 0.625. With a
// count of 0 the old rate drops out and the divisor is 1. Reading and writing in one statement
// keeps concurrent uses from overwriting each other.
constexpr Sql kRecordUsage =
    "UPDATE procedures SET"
    " success_rate = (success_rate * usage_count + ?) / (usage_count + 1),"
    " usage_count = usage_count + 1, updated_at = ? WHERE id = ?";
constexpr Sql kDeleteAll = "DELETE FROM procedures";

constexpr int kFindLimit = 5;

constexpr const char* kProcedureColumnNames[] = {
    "id",          "name",         "description", "template",   "few_shots",
    "usage_count", "success_rate", "tags",        "created_at", "updated_at"};

// IF NOT EXISTS in each statement lets this run again on a file that already has the schema.
Status MigrateProcedures(Connection& conn) {
  RETURN_IF_ERROR(conn.Exec(kCreateProceduresTable), "schema");
  for (Sql index : kCreateProceduresIndexes) RETURN_IF_ERROR(conn.Exec(index), "schema");
  return Ok();
}

std::string TextArray(const std::vector<std::string>& items) {
  base::json::Array array;
  for (const std::string& item : items) array.emplace_back(item);
  return base::json::Write(base::json::Value(std::move(array)));
}

// Empty pieces are kept: "a,,c" gives "a", "" and "c". Empty text would give one empty tag, so the
// caller tests for it first and leaves the tags absent.
std::vector<std::string> SplitTags(std::string_view text) {
  std::vector<std::string> tags;
  while (true) {
    size_t comma = text.find(',');
    tags.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return tags;
    text.remove_prefix(comma + 1);
  }
}

Result<Time> ReadTime(const Statement& s, int column) {
  if (s.IsNull(column)) {
    return Fail(internal::ScanError(kProcedureColumnNames, column,
                                    "converting NULL to time is unsupported"));
  }
  Result<Time> t = ParseStoredTime(s.Text(column));
  if (!t) return Fail(internal::ScanError(kProcedureColumnNames, column, t.error().message()));
  return *t;
}

Result<Procedure> ReadProcedureRow(const Statement& s) {
  // Columns 0 to 7 are checked before any is read, so the lowest NULL column is the one reported;
  // the two times, columns 8 and 9, are checked in ReadTime.
  for (int column = 0; column <= 7; ++column) {
    if (s.IsNull(column)) {
      std::string_view type = column == 5 ? "int64" : column == 6 ? "float64" : "string";
      return Fail(internal::ScanError(kProcedureColumnNames, column,
                                      fmt::format("converting NULL to {} is unsupported", type)));
    }
  }
  Procedure p;
  p.id = s.Text(0);
  p.name = s.Text(1);
  p.description = s.Text(2);
  p.template_text = s.Text(3);
  // Empty text skips decoding, and text that does not decode also leaves the list absent, so
  // neither fails the row.
  if (std::string few_shots = s.Text(4); !few_shots.empty())
    p.few_shots = DecodeFewShots(few_shots);
  p.usage_count = s.Int64(5);
  p.success_rate = s.Double(6);
  if (std::string tags = s.Text(7); !tags.empty()) p.tags = SplitTags(tags);
  ASSIGN_OR_RETURN(p.created_at, ReadTime(s, 8));
  ASSIGN_OR_RETURN(p.updated_at, ReadTime(s, 9));
  return p;
}

// Reads every row; the first unreadable row ends the read with its error. A
// statement failure is returned with `context` in front when one is given.
Result<std::vector<Procedure>> ScanProcedures(Statement& stmt, std::string_view context = {}) {
  std::vector<Procedure> procedures;
  while (true) {
    Result<bool> row = stmt.Step();
    if (!row.has_value()) {
      if (context.empty()) return Fail(row.error());
      return Fail(Error::Wrap(context, row.error()));
    }
    if (!*row) return procedures;
    ASSIGN_OR_RETURN(Procedure p, ReadProcedureRow(stmt));
    procedures.push_back(std::move(p));
  }
}

}  // namespace

Result<std::unique_ptr<ProcedureStore>> NewProcedureStore(const std::filesystem::path& path,
                                                          StoreOptions options) {
  return StoreOpener::Open<ProcedureStore>(path, std::move(options), MigrateProcedures);
}

Status ProcedureStore::Save(const Context& ctx, const Procedure& procedure) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const Time now = options_.now();
  // Works on a copy because the argument is const; a generated id therefore reaches the row but
  // not the caller's object.
  Procedure p = procedure;
  if (p.id.empty()) {
    ASSIGN_OR_RETURN(p.id, base::uuid::NewV4(options_.random));
  }
  if (!p.created_at) p.created_at = now;
  p.updated_at = now;
  std::string few_shots = EncodeFewShots(p.few_shots);
  // No tags and an empty list both store as "", so an empty list reads back as absent.
  std::string tags;
  if (p.tags) {
    for (size_t i = 0; i < p.tags->size(); ++i) {
      if (i > 0) tags += ',';
      tags += (*p.tags)[i];
    }
  }
  RETURN_IF_ERROR(use.conn().Run(kSave, p.id, p.name, p.description, p.template_text, few_shots,
                                 p.usage_count, p.success_rate, tags,
                                 FormatStoredTime(*p.created_at), FormatStoredTime(*p.updated_at)),
                  "save procedure");
  return Ok();
}

Result<std::vector<Procedure>> ProcedureStore::Find(const Context& ctx,
                                                    const std::vector<std::string>& tags,
                                                    std::string_view query, int limit) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  if (limit <= 0) limit = kFindLimit;
  const std::string tag_list = TextArray(tags);
  const std::string pattern = "%" + std::string(query) + "%";
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(kFind), "find procedures");
  // The order follows the placeholders in kFind: the tag list for the length test and again for
  // json_each, the bare query for its emptiness test, then the pattern for name, description and
  // template.
  stmt.BindAll(tag_list, tag_list, query, pattern, pattern, pattern, limit);
  return ScanProcedures(stmt, "find procedures");
}

Status ProcedureStore::RecordUsage(const Context& ctx, std::string_view id, bool success) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  // An update that matches no row still succeeds, which is why an unknown id is no error.
  return use.conn().Run(kRecordUsage, success ? 1.0 : 0.0, FormatStoredTime(options_.now()), id);
}

Result<std::vector<Procedure>> ProcedureStore::ExportAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(kSelectAllProcedures));
  return ScanProcedures(stmt);
}

Status ProcedureStore::DeleteAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return use.conn().Run(kDeleteAll);
}

}  // namespace desktop::memory
