// The facade of the user's long-term memory on this machine: the fact,
// episode and procedure stores in the folder "memory" of the data folder, the
// field cipher once keyed, and one reader/writer lock over all of them.
//
// The process keeps one engine (DefaultEngine): every chat agent, memory tool
// and worker shares it, so a reset never deletes files that another engine
// still writes to. NewEngineAt opens an engine on any folder, for tests.
//
// Store references are valid only while the lock is held. Code outside the
// engine that uses a store directly takes LockStores() for the length of that
// use and reads the references from it, so that a Reset or Close never closes
// a store in use and later uses reach the new stores. Engine operations take
// the lock themselves: never call one while holding a Stores.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_ENGINE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_ENGINE_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/engine/context_pack.h"
#include "clients/agent/desktop/internal/memory/engine/turn_input.h"
#include "clients/agent/desktop/internal/memory/episode_store.h"
#include "clients/agent/desktop/internal/memory/fact_store.h"
#include "clients/agent/desktop/internal/memory/procedure_store.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

inline constexpr std::string_view kMemoryFolderName = "memory";
inline constexpr int kDefaultIdentityBudget = 1200;
inline constexpr int kDefaultTaskBudget = 2000;

struct NoteOptions {
  PrivacyLevel privacy;     // empty: "personal"
  int expires_in_days = 0;  // 0 or less: never expires
};

// Every stored memory. A list is absent (JSON null) when its store is absent
// or empty.
struct MemoryExport {
  Time exported_at;
  std::optional<std::vector<Fact>> facts;
  std::optional<std::vector<Episode>> episodes;
  std::optional<std::vector<Procedure>> procedures;
};

// {"exported_at", "facts", "episodes", "procedures"}.
base::json::Value MemoryExportToJson(const MemoryExport& exported);

// Counts of a purge; `status` fails with the first error, the counts made
// before it kept.
struct [[nodiscard]] PurgeResult {
  int64_t facts_purged = 0;
  int64_t episodes_purged = 0;
  base::Status status;
};

struct [[nodiscard]] ConsolidateResult {
  int64_t facts_purged = 0;
  int64_t episodes_purged = 0;
  int64_t facts_merged = 0;
  base::Status status;
};

struct EngineOptions {
  // Clock, id source and busy time-out of the three stores; the clock also
  // dates notes and exports.
  StoreOptions store;
  // How long the purge at opening may take.
  std::chrono::milliseconds open_purge_timeout{10000};
};

class Engine {
 public:
  // A shared hold on the engine's lock and the store references it guards.
  // A reference is null when the store is absent (after a failed Reset).
  class Stores {
   public:
    FactStore* facts() const { return facts_; }
    EpisodicStore* episodes() const { return episodes_; }
    ProcedureStore* procedures() const { return procedures_; }

   private:
    friend class Engine;
    explicit Stores(const Engine& engine);

    std::shared_lock<std::shared_mutex> lock_;
    FactStore* facts_;
    EpisodicStore* episodes_;
    ProcedureStore* procedures_;
  };

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // Takes the lock shared until the returned value is destroyed.
  Stores LockStores() const { return Stores(*this); }
  // The memory folder.
  const std::filesystem::path& base() const { return base_; }
  // The engine's clock (the stores' clock).
  Time Now() const { return options_.store.now(); }

  // Builds the cipher from the secret and hands it to the fact and episode
  // stores; later writes are sealed with it. An empty secret fails with
  // "memory encryption secret is empty" and keeps the earlier cipher.
  base::Status SetCryptoKey(std::string_view secret);

  // Up to 6 identity-tier facts for the query, accessed counts raised, the
  // rendered block in user_prefix (budget 0 or less: 1200).
  base::Result<ContextPack> BuildIdentityContext(const base::Context& ctx, std::string_view query,
                                                 int budget);
  // Up to 6 task- and session-tier facts, 3 episodes and 2 procedures
  // (budget 0 or less: 2000). Only a failed fact search fails the build.
  base::Result<ContextPack> BuildTaskContext(const base::Context& ctx, std::string_view query,
                                             int budget);
  // BuildIdentityContext.
  base::Result<ContextPack> BuildContext(const base::Context& ctx, std::string_view query,
                                         int budget);

  // Stores one fact (confidence 0.9) through the fact store's upsert, which
  // keeps one fact per subject and predicate. "fact store not initialized"
  // without a fact store.
  base::Status NoteWithOptions(const base::Context& ctx, std::string_view category,
                               std::string_view subject, std::string_view predicate,
                               std::string_view object, std::string_view source,
                               const NoteOptions& options);
  base::Status Note(const base::Context& ctx, std::string_view category, std::string_view subject,
                    std::string_view predicate, std::string_view object, std::string_view source);

  // Deletes expired facts, then expired episodes. A failed fact purge
  // reports 0 and 0 and leaves the episodes.
  PurgeResult PurgeExpired(const base::Context& ctx);

  base::Result<MemoryExport> Export(const base::Context& ctx);
  // The export as JSON indented by two spaces.
  base::Result<std::string> ExportJSON(const base::Context& ctx);

  // Closes the stores, deletes the nine database files (with their "-wal"
  // and "-shm" companions) and opens empty stores keyed with the current
  // cipher. Fails, naming the file, when one of them is still there
  // afterwards; after a failure the engine has no stores until a later Reset
  // succeeds.
  base::Status Reset(const base::Context& ctx);

  // Closes the three stores; "close engine: facts: ...; episodes: ...".
  base::Status Close();

  // Facts and an episode derived from the exchange by fixed phrase rules.
  base::Status AfterTurn(const base::Context& ctx, const TurnInput& turn);
  // Purge, confidence decay of long-unused facts, then merging of facts
  // with the same subject and predicate.
  ConsolidateResult Consolidate(const base::Context& ctx);

 private:
  friend base::Result<std::shared_ptr<Engine>> NewEngineAt(const std::filesystem::path& folder,
                                                           EngineOptions options);
  Engine(std::filesystem::path base, EngineOptions options, std::unique_ptr<FactStore> facts,
         std::unique_ptr<EpisodicStore> episodes, std::unique_ptr<ProcedureStore> procedures);

  PurgeResult PurgeExpiredLocked(const base::Context& ctx);
  base::Result<std::vector<Fact>> SearchFactsLocked(const base::Context& ctx,
                                                    std::string_view query,
                                                    std::vector<MemoryTier> tiers);

  const std::filesystem::path base_;
  const EngineOptions options_;

  // Guards the three store references and crypto_.
  mutable std::shared_mutex mu_;
  std::unique_ptr<FactStore> facts_;
  std::unique_ptr<EpisodicStore> episodes_;
  std::unique_ptr<ProcedureStore> procedures_;
  std::shared_ptr<const Crypto> crypto_;
};

// Opens (creating the folder and files when missing) an engine on `folder`,
// then purges expired memories with a deadline; a failed purge is only
// reported on standard error. Errors: "mkdir memory: ...", "fact store:
// ...", "episodic store: ...", "procedural store: ...".
base::Result<std::shared_ptr<Engine>> NewEngineAt(const std::filesystem::path& folder,
                                                  EngineOptions options = {});

// NewEngineAt on the folder "memory" of the data folder; "data dir: ..."
// when that cannot be found.
base::Result<std::shared_ptr<Engine>> NewEngine(EngineOptions options = {});

// The process's one engine: opened by the first call that succeeds, the
// same engine for every later call. A failed opening is returned and tried
// again by the next call.
base::Result<std::shared_ptr<Engine>> DefaultEngine();

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_ENGINE_H_
