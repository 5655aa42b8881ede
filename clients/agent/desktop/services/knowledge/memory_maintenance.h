// The page's data settings over the user's long-term memory: export it as
// JSON, purge what has expired, or reset it to empty. All of them use the
// process's one memory engine, which the model bootstrap opens; before that
// every call fails with "memory engine not initialized". Each runs to the
// end: none has a deadline.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_MEMORY_MAINTENANCE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_MEMORY_MAINTENANCE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"

namespace desktop::services {

class Dispatcher;

struct PurgedCounts {
  int64_t facts = 0;
  int64_t episodes = 0;
};

class MemoryMaintenance {
 public:
  // `engine` returns the process's memory engine, null while there is none.
  explicit MemoryMaintenance(std::function<std::shared_ptr<memory::Engine>()> engine);

  // Every stored memory as JSON indented by two spaces.
  base::Result<std::string> ExportMemories() const;
  base::Status ResetMemories() const;
  base::Result<PurgedCounts> PurgeExpiredMemories() const;

 private:
  base::Result<std::shared_ptr<memory::Engine>> Engine() const;

  const std::function<std::shared_ptr<memory::Engine>()> engine_;
};

// ExportMemories, ResetMemories and PurgeExpiredMemories (the two counts as
// a JSON array: facts, episodes) under "AgentService".
void RegisterMemoryMaintenance(Dispatcher& dispatcher, MemoryMaintenance& memory);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_MEMORY_MAINTENANCE_H_
