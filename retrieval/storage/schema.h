// The retrieval store's schema: created at every open, older files migrated
// in place, and document names that hold a folder part cut to their last part.
#ifndef RETRIEVAL_STORAGE_SCHEMA_H_
#define RETRIEVAL_STORAGE_SCHEMA_H_

#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/sqlite/connection.h"

namespace retrieval::storage {

// The tables documents, chunks, wiki_indexes and wiki_entries with their
// indexes, each "IF NOT EXISTS"; the first failure: "failed to create table: %w".
base::Status CreateTables(base::sqlite::Connection& conn);

// Adds storage_path to documents and page and section to chunks when missing,
// then gives NULL text columns of documents (and, when a column was just
// added, of chunks) their empty values.
base::Status MigrateColumns(base::sqlite::Connection& conn);

// Sets each document name holding "/" or "\" to its PathBase, unless that is
// empty or the same.
base::Status RepairDocumentNames(base::sqlite::Connection& conn);

// The part after the last "/" or "\" once trailing ones are stripped
// ("C:\docs\cell.pdf" -> "cell.pdf"; "///" -> "").
std::string_view PathBase(std::string_view name);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_SCHEMA_H_
