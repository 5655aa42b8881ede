#include "clients/agent/desktop/internal/memory/indexed_store.h"

#include <string>
#include <utility>
#include <vector>

#include "clients/agent/desktop/internal/memory/fts_index.h"
#include "clients/agent/desktop/internal/memory/store_marks.h"

namespace desktop::memory {

using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Statement;

IndexedStore::IndexedStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options,
                           const IndexedTables& tables)
    : MemoryStore(std::move(db), std::move(options)), tables_(tables) {}

void IndexedStore::SetCrypto(std::shared_ptr<const Crypto> crypto) {
  db_.SetCrypto(std::move(crypto));
  (void)ReindexSealed();
}

Status IndexedStore::ReindexSealed() {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use());
  if (use.crypto() == nullptr) return Ok();
  Connection& conn = use.conn();
  // A row in digest form is left as it is whatever the cipher, so a file
  // marked digested has nothing for the pass under any key.
  if (HasMark(conn, StoreMark::kDigested)) return Ok();
  // The pass reads and writes in one transaction, so that no writer in
  // between indexes a sealed value in the clear that the mark would cover.
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
  std::vector<std::pair<int64_t, std::string>> updates;
  {
    // The pass reads every sealed record; later reads want few of them.
    struct Release {
      Connection& conn;
      ~Release() { conn.ReleaseCache(); }
    } release{conn};
    ASSIGN_OR_RETURN(Statement stmt, conn.Prepare(tables_.select_sealed));
    while (true) {
      ASSIGN_OR_RETURN(bool row, stmt.Step());
      if (!row) break;
      // Every writer digests under the cipher it seals with, so a row already
      // in digest form is left alone: only words an older writer kept in the
      // clear are rewritten, and a start with a year of records opens none.
      if (LooksDigested(stmt.Text(2))) continue;
      ASSIGN_OR_RETURN(std::string target,
                       SealedIndexText(conn, *use.crypto(), stmt.Text(1), stmt.Text(2)));
      if (target != stmt.Text(2)) updates.emplace_back(stmt.Int64(0), std::move(target));
    }
  }
  for (const auto& [rowid, text] : updates) {
    RETURN_IF_ERROR(conn.Run(tables_.update_indexed, text, rowid));
  }
  if (!updates.empty()) RETURN_IF_ERROR(conn.Exec(tables_.optimize_index));
  RETURN_IF_ERROR(SetMark(conn, StoreMark::kDigested));
  return tx.Commit();
}

Result<int64_t> IndexedStore::PurgeExpired(const base::Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const std::string now = FormatStoredTime(options_.now());
  // One transaction: a record never outlives or loses its full-text row.
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, use.conn().Begin());
  RETURN_IF_ERROR(use.conn().Run(tables_.purge_index, now));
  RETURN_IF_ERROR(use.Check());
  RETURN_IF_ERROR(use.conn().Run(tables_.purge_records, now));
  const int64_t purged = use.conn().Changes();
  RETURN_IF_ERROR(tx.Commit());
  return purged;
}

Status IndexedStore::DeleteAll(const base::Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, use.conn().Begin());
  RETURN_IF_ERROR(use.conn().Run(tables_.delete_records));
  RETURN_IF_ERROR(use.conn().Run(tables_.delete_index));
  return tx.Commit();
}

}  // namespace desktop::memory
