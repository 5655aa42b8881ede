#include "clients/agent/desktop/internal/memory/engine/engine.h"

#include <fmt/core.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/fs/utf8_path.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/memory/engine/consolidator.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::memory {

using base::Context;
using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;

namespace {

constexpr int kPackFacts = 6;
constexpr double kPackMinConfidence = 0.3;
constexpr int kPackEpisodes = 3;
constexpr int kPackProcedures = 2;
constexpr double kNoteConfidence = 0.9;

// The nine files of a memory folder, in the order Reset removes them.
constexpr std::string_view kMemoryFiles[] = {
    "facts.db",        "facts.db-shm",  "facts.db-wal",      "episodes.db",       "episodes.db-shm",
    "episodes.db-wal", "procedures.db", "procedures.db-shm", "procedures.db-wal",
};

std::vector<PrivacyLevel> AllPrivacyLevels() {
  return {std::string(kPrivacyPrivate), std::string(kPrivacyPersonal), std::string(kPrivacyShared)};
}

template <typename T>
base::json::Value ListOrNull(const std::optional<std::vector<T>>& items,
                             base::json::Value (*to_json)(const T&)) {
  if (!items) return nullptr;
  base::json::Array out;
  out.reserve(items->size());
  for (const T& item : *items) out.push_back(to_json(item));
  return base::json::Value(std::move(out));
}

template <typename T>
std::optional<std::vector<T>> NullWhenEmpty(std::vector<T> items) {
  if (items.empty()) return std::nullopt;
  return items;
}

// Closes a store whose failure nobody can act on (a half-finished opening or
// reset); the store is dropped either way.
template <typename Store>
void CloseQuietly(std::unique_ptr<Store>& store) {
  if (store == nullptr) return;
  // The close error is dropped on purpose: the store is discarded and its
  // file is either deleted next or reopened by the following step.
  (void)store->Close();
  store.reset();
}

struct OpenedStores {
  std::unique_ptr<FactStore> facts;
  std::unique_ptr<EpisodicStore> episodes;
  std::unique_ptr<ProcedureStore> procedures;
};

// Opens the three stores in `folder`; on failure closes those already open,
// in reverse order, and returns "<prefix for the store>: cause".
Result<OpenedStores> OpenStores(const std::filesystem::path& folder, const StoreOptions& options,
                                std::string_view fact_prefix, std::string_view episode_prefix,
                                std::string_view procedure_prefix) {
  OpenedStores s;
  ASSIGN_OR_RETURN(auto facts, NewFactStore(folder / kFactsFileName, options), fact_prefix);
  s.facts = std::move(facts);
  auto episodes = NewEpisodicStore(folder / kEpisodesFileName, options);
  if (!episodes) {
    CloseQuietly(s.facts);
    return Fail(Error::Wrap(episode_prefix, std::move(episodes.error())));
  }
  s.episodes = std::move(*episodes);
  auto procedures = NewProcedureStore(folder / kProceduresFileName, options);
  if (!procedures) {
    CloseQuietly(s.episodes);
    CloseQuietly(s.facts);
    return Fail(Error::Wrap(procedure_prefix, std::move(procedures.error())));
  }
  s.procedures = std::move(*procedures);
  return s;
}

}  // namespace

base::json::Value MemoryExportToJson(const MemoryExport& exported) {
  base::json::Object o;
  o.Set("exported_at", FormatJsonTime(exported.exported_at));
  o.Set("facts", ListOrNull(exported.facts, &FactToJson));
  o.Set("episodes", ListOrNull(exported.episodes, &EpisodeToJson));
  o.Set("procedures", ListOrNull(exported.procedures, &ProcedureToJson));
  return base::json::Value(std::move(o));
}

Engine::Stores::Stores(const Engine& engine)
    : lock_(engine.mu_),
      facts_(engine.facts_.get()),
      episodes_(engine.episodes_.get()),
      procedures_(engine.procedures_.get()) {}

Engine::Engine(std::filesystem::path base, EngineOptions options, std::unique_ptr<FactStore> facts,
               std::unique_ptr<EpisodicStore> episodes, std::unique_ptr<ProcedureStore> procedures)
    : base_(std::move(base)),
      options_(std::move(options)),
      facts_(std::move(facts)),
      episodes_(std::move(episodes)),
      procedures_(std::move(procedures)) {}

Engine::~Engine() = default;

Status Engine::SetCryptoKey(std::string_view secret) {
  std::unique_lock lock(mu_);
  if (secret.empty()) return Fail("memory encryption secret is empty");
  ASSIGN_OR_RETURN(std::shared_ptr<const Crypto> crypto, NewCrypto(secret));
  crypto_ = std::move(crypto);
  if (facts_) facts_->SetCrypto(crypto_);
  if (episodes_) episodes_->SetCrypto(crypto_);
  return Ok();
}

Result<std::vector<Fact>> Engine::SearchFactsLocked(const Context& ctx, std::string_view query,
                                                    std::vector<MemoryTier> tiers) {
  if (!facts_) return std::vector<Fact>{};
  FactSearchOptions opts;
  opts.top_k = kPackFacts;
  opts.min_score = kPackMinConfidence;
  opts.privacy = AllPrivacyLevels();
  opts.tiers = std::move(tiers);
  ASSIGN_OR_RETURN(auto found, facts_->Search(ctx, query, opts), "search facts");
  if (!found.empty()) {
    std::vector<std::string> ids;
    ids.reserve(found.size());
    for (const Fact& f : found) ids.push_back(f.id);
    // Counting accesses is best effort; a failure must not cost the turn
    // its memories.
    (void)facts_->Touch(ctx, ids);
  }
  return found;
}

Result<ContextPack> Engine::BuildIdentityContext(const Context& ctx, std::string_view query,
                                                 int budget) {
  std::shared_lock lock(mu_);
  if (budget <= 0) budget = kDefaultIdentityBudget;
  ContextPack pack;
  ASSIGN_OR_RETURN(pack.facts, SearchFactsLocked(ctx, query, {std::string(kTierIdentity)}));
  pack.user_prefix = pack.Render(budget);
  return pack;
}

Result<ContextPack> Engine::BuildTaskContext(const Context& ctx, std::string_view query,
                                             int budget) {
  std::shared_lock lock(mu_);
  if (budget <= 0) budget = kDefaultTaskBudget;
  ContextPack pack;
  ASSIGN_OR_RETURN(
      pack.facts,
      SearchFactsLocked(ctx, query, {std::string(kTierTask), std::string(kTierSession)}));
  if (episodes_) {
    EpisodeSearchOptions opts;
    opts.top_k = kPackEpisodes;
    opts.privacy = AllPrivacyLevels();
    // A failed episode search leaves the pack without episodes.
    if (auto found = episodes_->SearchWithOptions(ctx, query, opts);
        found.has_value() && !found->empty()) {
      pack.episodes = std::move(*found);
      std::vector<std::string> ids;
      for (const Episode& e : pack.episodes) ids.push_back(e.id);
      (void)episodes_->Touch(ctx, ids);  // best effort, as for facts
    }
  }
  if (procedures_) {
    if (auto found = procedures_->Find(ctx, {}, query, kPackProcedures); found.has_value()) {
      pack.procedures = std::move(*found);
    }
  }
  pack.user_prefix = pack.Render(budget);
  return pack;
}

Result<ContextPack> Engine::BuildContext(const Context& ctx, std::string_view query, int budget) {
  return BuildIdentityContext(ctx, query, budget);
}

Status Engine::NoteWithOptions(const Context& ctx, std::string_view category,
                               std::string_view subject, std::string_view predicate,
                               std::string_view object, std::string_view source,
                               const NoteOptions& options) {
  std::shared_lock lock(mu_);
  if (!facts_) return Fail("fact store not initialized");
  Fact fact;
  fact.category = std::string(category);
  fact.subject = std::string(subject);
  fact.predicate = std::string(predicate);
  fact.object = std::string(object);
  fact.source = std::string(source);
  fact.confidence = kNoteConfidence;
  fact.privacy = options.privacy.empty() ? std::string(kPrivacyPersonal) : options.privacy;
  if (options.expires_in_days > 0) {
    fact.expires_at = AddDays(options_.store.now(), options.expires_in_days);
  }
  return facts_->Apply(ctx, {FactChange{"ADD", std::move(fact), ""}});
}

Status Engine::Note(const Context& ctx, std::string_view category, std::string_view subject,
                    std::string_view predicate, std::string_view object, std::string_view source) {
  return NoteWithOptions(ctx, category, subject, predicate, object, source, {});
}

PurgeResult Engine::PurgeExpiredLocked(const Context& ctx) {
  PurgeResult r;
  if (facts_) {
    auto n = facts_->PurgeExpired(ctx);
    if (!n) return {0, 0, Fail(Error::Wrap("purge facts", std::move(n.error())))};
    r.facts_purged = *n;
  }
  if (episodes_) {
    auto n = episodes_->PurgeExpired(ctx);
    if (!n) {
      return {r.facts_purged, 0, Fail(Error::Wrap("purge episodes", std::move(n.error())))};
    }
    r.episodes_purged = *n;
  }
  return r;
}

PurgeResult Engine::PurgeExpired(const Context& ctx) {
  std::unique_lock lock(mu_);
  return PurgeExpiredLocked(ctx);
}

Result<MemoryExport> Engine::Export(const Context& ctx) {
  std::shared_lock lock(mu_);
  MemoryExport out;
  out.exported_at = options_.store.now();
  if (facts_) {
    ASSIGN_OR_RETURN(auto all, facts_->ExportAll(ctx), "export facts");
    out.facts = NullWhenEmpty(std::move(all));
  }
  if (episodes_) {
    ASSIGN_OR_RETURN(auto all, episodes_->ExportAll(ctx), "export episodes");
    out.episodes = NullWhenEmpty(std::move(all));
  }
  if (procedures_) {
    ASSIGN_OR_RETURN(auto all, procedures_->ExportAll(ctx), "export procedures");
    out.procedures = NullWhenEmpty(std::move(all));
  }
  return out;
}

Result<std::string> Engine::ExportJSON(const Context& ctx) {
  ASSIGN_OR_RETURN(MemoryExport exported, Export(ctx));
  return base::json::Write(MemoryExportToJson(exported), base::json::kIndented);
}

Status Engine::Reset(const Context& ctx) {
  (void)ctx;  // closing, deleting and opening files is not cancellable
  std::unique_lock lock(mu_);
  CloseQuietly(facts_);
  CloseQuietly(episodes_);
  CloseQuietly(procedures_);

  for (std::string_view name : kMemoryFiles) {
    std::error_code ec;
    std::filesystem::remove(base_ / base::fs::PathFromUtf8(name), ec);  // a missing file is fine
  }
  // A file that survived would keep the memories the user asked to erase:
  // report it rather than succeed with nothing erased.
  for (std::string_view name : kMemoryFiles) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(base_ / base::fs::PathFromUtf8(name), ec);
    if (!ec && std::filesystem::exists(status)) {
      return Fail(fmt::format("remove {}: the file is still there", name));
    }
  }

  ASSIGN_OR_RETURN(OpenedStores fresh,
                   OpenStores(base_, options_.store, "recreate fact store",
                              "recreate episodic store", "recreate procedure store"));
  if (crypto_) {
    fresh.facts->SetCrypto(crypto_);
    fresh.episodes->SetCrypto(crypto_);
  }
  facts_ = std::move(fresh.facts);
  episodes_ = std::move(fresh.episodes);
  procedures_ = std::move(fresh.procedures);
  return Ok();
}

Status Engine::Close() {
  std::unique_lock lock(mu_);
  std::vector<std::string> failures;
  if (facts_) {
    if (auto s = facts_->Close(); !s) failures.push_back("facts: " + s.error().message());
  }
  if (episodes_) {
    if (auto s = episodes_->Close(); !s) failures.push_back("episodes: " + s.error().message());
  }
  if (procedures_) {
    if (auto s = procedures_->Close(); !s) {
      failures.push_back("procedures: " + s.error().message());
    }
  }
  if (failures.empty()) return Ok();
  std::string joined;
  for (const std::string& f : failures) {
    if (!joined.empty()) joined += "; ";
    joined += f;
  }
  return Fail("close engine: " + joined);
}

Status Engine::AfterTurn(const Context& ctx, const TurnInput& turn) {
  std::shared_lock lock(mu_);
  if (!facts_ && !episodes_) return Ok();
  return Consolidator::AfterTurnWith(ctx, turn, facts_.get(), episodes_.get(), options_.store.now);
}

ConsolidateResult Engine::Consolidate(const Context& ctx) {
  std::unique_lock lock(mu_);
  PurgeResult purged = PurgeExpiredLocked(ctx);
  ConsolidateResult r{purged.facts_purged, purged.episodes_purged, 0, Ok()};
  if (!purged.status) {
    r.status = std::move(purged.status);
    return r;
  }
  if (facts_) {
    if (auto s = facts_->Decay(ctx); !s) {
      r.status = Fail(Error::Wrap("decay facts", std::move(s.error())));
      return r;
    }
    auto merged = facts_->MergeDuplicates(ctx);
    if (!merged) {
      r.status = Fail(Error::Wrap("merge duplicates", std::move(merged.error())));
      return r;
    }
    r.facts_merged = *merged;
  }
  return r;
}

Result<std::shared_ptr<Engine>> NewEngineAt(const std::filesystem::path& folder,
                                            EngineOptions options) {
  std::error_code ec;
  bool created = std::filesystem::create_directories(folder, ec);
  if (ec) {
    return Fail(Error(
        fmt::format("mkdir memory: mkdir {}: {}", base::fs::Utf8FromPath(folder), ec.message()),
        base::ErrorKind::kIo));
  }
  if (created) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, ec);
  }
  ASSIGN_OR_RETURN(OpenedStores opened, OpenStores(folder, options.store, "fact store",
                                                   "episodic store", "procedural store"));
  auto timeout = options.open_purge_timeout;
  std::shared_ptr<Engine> engine(new Engine(folder, std::move(options), std::move(opened.facts),
                                            std::move(opened.episodes),
                                            std::move(opened.procedures)));
  auto [purge_ctx, cancel] = Context::Background().WithTimeout(timeout);
  PurgeResult purged = engine->PurgeExpired(purge_ctx);
  cancel();
  if (!purged.status) {
    fmt::print(stderr, "memory engine: purge expired failed: {}\n",
               purged.status.error().message());
  }
  return engine;
}

Result<std::shared_ptr<Engine>> NewEngine(EngineOptions options) {
  ASSIGN_OR_RETURN(auto data, paths::DataDir(), "data dir");
  return NewEngineAt(data / kMemoryFolderName, std::move(options));
}

Result<std::shared_ptr<Engine>> DefaultEngine() {
  // Held while opening, so that two first callers never open two engines on
  // the same files.
  static std::mutex mu;
  static std::shared_ptr<Engine> engine;
  std::lock_guard lock(mu);
  if (engine) return engine;
  ASSIGN_OR_RETURN(engine, NewEngine());
  return engine;
}

}  // namespace desktop::memory
