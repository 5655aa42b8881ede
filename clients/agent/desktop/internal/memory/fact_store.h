// The user's long-term facts in one SQLite file ("facts.db" in the memory
// folder): the table `facts` and the FTS5 table `facts_fts`, which holds the
// plain subject and predicate of each fact and its object's words, or, when
// the object is sealed by the field cipher, keyed digests of those words
// (fts_index.h). Keying the store rewrites older rows into digest form.
//
// The store keeps at most one fact per subject and predicate as long as every
// write goes through Apply: a new object for a known pair replaces the stored
// one in place, a similar one is dropped. Reads leave out expired facts and
// decrypt objects; a value that does not open (sealed under an earlier
// secret) is returned in its stored "enc:" form.
//
// One store serves every thread: operations run one at a time on the file's
// single connection. The memory engine's reader/writer lock decides who may
// use the store when; Close waits for running operations.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_STORE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/fact.h"
#include "clients/agent/desktop/internal/memory/indexed_store.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

inline constexpr std::string_view kFactsFileName = "facts.db";

// Close, SetCrypto (the cipher of objects), PurgeExpired and DeleteAll are
// IndexedStore's.
class FactStore : public IndexedStore {
 public:
  // Applies the batch in one transaction, all of it or nothing. "ADD" and
  // "UPDATE" upsert the fact, "DELETE" removes it by id or else by subject
  // and predicate; other actions are skipped.
  base::Status Apply(const base::Context& ctx, const std::vector<FactChange>& changes);
  base::Status Add(const base::Context& ctx, const Fact& fact);

  // Full-text search (all words, then any word), falling back to a LIKE
  // match of the query; an empty query without category or entity filters
  // lists the most recently accessed facts instead.
  base::Result<std::vector<Fact>> Search(const base::Context& ctx, std::string_view query,
                                         const FactSearchOptions& options);
  // Unexpired facts with exactly this subject / category, highest confidence first.
  base::Result<std::vector<Fact>> GetByEntity(const base::Context& ctx, std::string_view subject);
  base::Result<std::vector<Fact>> GetByCategory(const base::Context& ctx,
                                                std::string_view category);
  // Counts one access of each fact; failures are ignored, so it always succeeds.
  base::Status Touch(const base::Context& ctx, const std::vector<std::string>& ids);
  // Multiplies by 0.95 the confidence (when above 0.1) of facts last
  // accessed more than 30 days ago.
  base::Status Decay(const base::Context& ctx);
  // Fails with "fact not found" (kNotFound) when no fact has the id.
  base::Status Delete(const base::Context& ctx, std::string_view id);
  // Every unexpired fact in storage order, objects decrypted.
  base::Result<std::vector<Fact>> ExportAll(const base::Context& ctx);
  // Keeps one fact per subject and predicate (highest confidence, then the
  // newest update) and returns how many were deleted.
  base::Result<int64_t> MergeDuplicates(const base::Context& ctx);

 private:
  friend class StoreOpener;
  FactStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options);

  // `update`: only an equal object is a repeat; otherwise a similar one is.
  base::Status Upsert(const StoreUse& use, Fact fact, bool update);
  base::Status DeleteByChange(const StoreUse& use, const Fact& fact);
};

// Creates the folder, opens, checks and migrates the file.
base::Result<std::unique_ptr<FactStore>> NewFactStore(const std::filesystem::path& path,
                                                      StoreOptions options = {});

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_STORE_H_
