// The engine's ready-made registry of its general tools, used by an agent
// whose configuration names no registry of its own.
#ifndef ENGINE_TOOLS_DEFAULTS_DEFAULT_REGISTRY_H_
#define ENGINE_TOOLS_DEFAULTS_DEFAULT_REGISTRY_H_

#include <memory>

#include "engine/tools/registry.h"

namespace engine::tools {

// A new registry with fresh tool values, in this order: "read" and "ls"
// ("file"; "plan", "act"), "write" and "edit" ("file"; "act"; asking for
// confirmation), "grep" and "glob" ("search"; "plan", "act"), "web_search",
// "get_search_content", "fetch_content" and "source_check" ("network";
// "plan", "act"; on the process-wide web search client), "run" ("command";
// "act"; asking for confirmation; no approval hook), then
// "ask_followup_question" ("interaction"; "plan", "act"), "plan_mode_respond"
// ("interaction"; "plan") and "attempt_completion" ("completion"; "plan",
// "act"). Every grep tool shares the process's one search cache.
// Cannot fail.
std::unique_ptr<Registry> InitDefaultRegistry();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_DEFAULTS_DEFAULT_REGISTRY_H_
