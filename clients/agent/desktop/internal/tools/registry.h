// The desktop's one tool registry: every tool a desktop agent may offer, by
// name. The desktop shell creates it at start-up and hands it to the hub; the
// hub and the platform tool client fill it, the page's tool list reads it and
// each agent mirrors it into its engine registry before every turn.
//
// Register REPLACES a tool of the same name (a platform tool re-synchronised
// after sign-in, an external server reconnected). This is the opposite of
// engine::tools::Registry::Register, which refuses a name already present.
//
// GetAll lists the tools sorted by name, so the tool list a model receives is
// the same bytes from turn to turn. Operations lock (shared for reading);
// tools run outside the lock.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_REGISTRY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_REGISTRY_H_

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

// The two tools that survive Clear (sign-out): the question to the user and
// the completion.
inline constexpr char kAskFollowupQuestion[] = "ask_followup_question";
inline constexpr char kAttemptCompletion[] = "attempt_completion";

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Stores the tool under its Name(), replacing any tool of that name. Never
  // fails and does not check the name.
  void Register(std::shared_ptr<Tool> tool);
  // Fails with "tool not found: NAME".
  base::Result<std::shared_ptr<Tool>> Get(const std::string& name) const;
  // Every tool, sorted by name in byte order; the list is the caller's own.
  std::vector<std::shared_ptr<Tool>> GetAll() const;
  // Drops the name; a name not present is ignored.
  void Remove(const std::string& name);
  // Drops every tool except "ask_followup_question" and "attempt_completion"
  // (each kept only when it was registered).
  void Clear();

 private:
  mutable std::shared_mutex mu_;                        // guards tools_
  std::map<std::string, std::shared_ptr<Tool>> tools_;  // ordered: GetAll is sorted
};

// An empty registry.
std::unique_ptr<Registry> NewRegistry();

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_REGISTRY_H_
