// Reusable workflows in one SQLite file ("procedures.db" in the memory
// folder), table `procedures`. Unlike the fact and episode stores it has no
// full-text table, no expiry and no field cipher: everything is stored plain.
// Tags are stored joined with ","; example texts as a JSON array. Close is
// MemoryStore's.
//
// One store serves every thread: operations run one at a time on the file's
// single connection, under the memory engine's reader/writer lock.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_STORE_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/memory_store.h"
#include "clients/agent/desktop/internal/memory/procedure.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

inline constexpr std::string_view kProceduresFileName = "procedures.db";

class ProcedureStore : public MemoryStore {
 public:
  // Inserts the procedure, or replaces every field but its creation time
  // when the id is stored already. An empty id gets a new random one.
  base::Status Save(const base::Context& ctx, const Procedure& procedure);
  // Procedures whose joined tags contain any of `tags` (substring match;
  // none given: no tag filter) and, for a non-empty query, whose name,
  // description or template contains it; best success rate first, then most
  // used; at most `limit` (5 when 0 or less).
  base::Result<std::vector<Procedure>> Find(const base::Context& ctx,
                                            const std::vector<std::string>& tags,
                                            std::string_view query, int limit);
  // Counts one use and keeps the success rate the running share of
  // successes. An unknown id is no error.
  base::Status RecordUsage(const base::Context& ctx, std::string_view id, bool success);
  // Every procedure in storage order.
  base::Result<std::vector<Procedure>> ExportAll(const base::Context& ctx);
  base::Status DeleteAll(const base::Context& ctx);

 private:
  friend class StoreOpener;
  ProcedureStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options)
      : MemoryStore(std::move(db), std::move(options)) {}
};

// Creates the folder, opens, checks and migrates the file.
base::Result<std::unique_ptr<ProcedureStore>> NewProcedureStore(const std::filesystem::path& path,
                                                                StoreOptions options = {});

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_STORE_H_
