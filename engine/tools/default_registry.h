// The engine's ready-made registry of its general tools, used by an agent
// whose configuration names no registry of its own.
#ifndef ENGINE_TOOLS_DEFAULT_REGISTRY_H_
#define ENGINE_TOOLS_DEFAULT_REGISTRY_H_

#include <memory>

#include "engine/tools/registry.h"

namespace engine::tools {

// A new registry with fresh tool values, in this order: "ask_followup_question"
// ("interaction"; "plan", "act"), "plan_mode_respond" ("interaction"; "plan"),
// "attempt_completion" ("completion"; "plan", "act"). The file, search,
// network and command tools take their places in front of these as they are
// added. Cannot fail.
std::unique_ptr<Registry> InitDefaultRegistry();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_DEFAULT_REGISTRY_H_
