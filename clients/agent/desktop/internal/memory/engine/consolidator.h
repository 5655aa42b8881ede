// Memory maintenance without a model: facts and one episode derived from a
// finished exchange by fixed English and Chinese phrase rules on the user's
// message, and the consolidation (purge, decay, merge) offered by the engine.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONSOLIDATOR_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONSOLIDATOR_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/memory/engine/turn_input.h"

namespace desktop::memory {

class Consolidator {
 public:
  explicit Consolidator(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

  // Applies the facts of ExtractFacts as one batch (source "turn:<session>:
  // <message>", confidence 0.7, privacy "personal") and records the episode
  // of ExtractEpisode, under the engine's shared lock. Errors: "apply
  // facts: ...", "record episode: ...".
  base::Status AfterTurn(const base::Context& ctx, const TurnInput& turn) const;

  // The same on store references the caller holds under the engine's lock;
  // an absent store is skipped.
  static base::Status AfterTurnWith(const base::Context& ctx, const TurnInput& turn,
                                    FactStore* facts, EpisodicStore* episodes, const Clock& now);

 private:
  std::shared_ptr<Engine> engine_;  // may be null: nothing is done
};

std::shared_ptr<Consolidator> NewConsolidator(std::shared_ptr<Engine> engine);

// Facts about "User" with category, subject, predicate and object set, in
// rule order: English single-marker rules, English multi-marker rules,
// Chinese rules, then one "used tool" fact per successful memory tool call.
std::vector<Fact> ExtractFacts(const TurnInput& turn);

// The first matching of correction, understanding, learning goal and tool
// use; none when nothing matches. Content "<title>. User: <text>" with each
// text cut to 200 bytes and "...", created now.
std::optional<Episode> ExtractEpisode(const TurnInput& turn);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_CONSOLIDATOR_H_
