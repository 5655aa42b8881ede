// What the fact and episode stores share: one SQLite file whose record table
// has a full-text table beside it, in which the column of a sealed value
// holds keyed digests of its words (fts_index.h). This part swaps the cipher
// and brings sealed rows' full-text columns kept in the clear into digest
// form, purges expired records and empties both tables; the file, the options
// and closing are MemoryStore's. Reading and writing records is each store's own.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_INDEXED_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_INDEXED_STORE_H_

#include <cstdint>
#include <memory>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sqlite/database.h"
#include "base/sqlite/sql.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/memory_store.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

// A store's statements over its two tables, each written once by the store.
struct IndexedTables {
  // (full-text rowid, sealed value, its full-text column) of every record
  // whose value is sealed.
  base::sqlite::Sql select_sealed;
  // Sets the full-text column to ?1 in the full-text row ?2.
  base::sqlite::Sql update_indexed;
  // Merges the index's segments, so that entries of replaced rows leave the file.
  base::sqlite::Sql optimize_index;
  // The full-text rows, then the records, that expire not later than ?1.
  base::sqlite::Sql purge_index;
  base::sqlite::Sql purge_records;
  base::sqlite::Sql delete_records;
  base::sqlite::Sql delete_index;
};

class IndexedStore : public MemoryStore {
 public:
  // The cipher for sealed values from now on (null: plain). The full-text
  // rows of sealed values that still hold words in the clear are then
  // rewritten into digest form under it, as far as that works: a row it
  // misses keeps working for search, and the next keying tries again. Rows
  // already in digest form are not opened.
  void SetCrypto(std::shared_ptr<const Crypto> crypto);
  // Deletes records whose expiry is not later than now; returns how many.
  base::Result<int64_t> PurgeExpired(const base::Context& ctx);
  base::Status DeleteAll(const base::Context& ctx);

 protected:
  IndexedStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options,
               const IndexedTables& tables);

 private:
  base::Status ReindexSealed();

  const IndexedTables tables_;
};

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_INDEXED_STORE_H_
