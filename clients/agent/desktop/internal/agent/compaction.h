// The compaction strategy of every session agent: a model-written summary of
// the oldest rounds, with plain trimming as the fallback, both once the
// conversation passes 80 % of the context window (the engine's own default
// is 60 %, which would compact a chat too early).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_COMPACTION_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_COMPACTION_H_

#include <cstdint>
#include <memory>

#include "engine/compact/strategy.h"
#include "engine/provider/provider.h"

namespace desktop::agent {

inline constexpr int64_t kCompactionWatermarkPercent = 80;

// None without a provider (the engine then uses its default).
std::shared_ptr<engine::compact::Strategy> NewCompactionStrategy(
    std::shared_ptr<engine::provider::Provider> provider);

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_COMPACTION_H_
