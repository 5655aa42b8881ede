#include "clients/agent/desktop/services/knowledge/memory_maintenance.h"

#include "base/context/context.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

MemoryMaintenance::MemoryMaintenance(std::function<std::shared_ptr<memory::Engine>()> engine)
    : engine_(std::move(engine)) {}

base::Result<std::shared_ptr<memory::Engine>> MemoryMaintenance::Engine() const {
  std::shared_ptr<memory::Engine> engine = engine_ ? engine_() : nullptr;
  if (!engine) return base::Fail("memory engine not initialized");
  return engine;
}

base::Result<std::string> MemoryMaintenance::ExportMemories() const {
  ASSIGN_OR_RETURN(auto engine, Engine());
  return engine->ExportJSON(base::Context::Background());
}

base::Status MemoryMaintenance::ResetMemories() const {
  ASSIGN_OR_RETURN(auto engine, Engine());
  return engine->Reset(base::Context::Background());
}

base::Result<PurgedCounts> MemoryMaintenance::PurgeExpiredMemories() const {
  ASSIGN_OR_RETURN(auto engine, Engine());
  memory::PurgeResult purged = engine->PurgeExpired(base::Context::Background());
  RETURN_IF_ERROR(purged.status);
  return PurgedCounts{purged.facts_purged, purged.episodes_purged};
}

void RegisterMemoryMaintenance(Dispatcher& d, MemoryMaintenance& m) {
  const std::string n = kAgentServiceName;
  d.Register(n, "ExportMemories", 0, [&m](const Array&) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string json, m.ExportMemories());
    return Value(std::move(json));
  });
  d.Register(n, "ResetMemories", 0, [&m](const Array&) -> base::Result<Value> {
    RETURN_IF_ERROR(m.ResetMemories());
    return Value(nullptr);
  });
  d.Register(n, "PurgeExpiredMemories", 0, [&m](const Array&) -> base::Result<Value> {
    ASSIGN_OR_RETURN(PurgedCounts counts, m.PurgeExpiredMemories());
    return Value(Array{Value(counts.facts), Value(counts.episodes)});
  });
}

}  // namespace desktop::services
