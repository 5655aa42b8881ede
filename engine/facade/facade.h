// The engine's one door for a host: NewAgent builds an agent from a Config,
// filling in an OpenAI-compatible provider and the general tool registry when
// none is given. Also re-exports the loop's abort error and retry schedule so
// hosts need not include the loop.
#ifndef ENGINE_FACADE_FACADE_H_
#define ENGINE_FACADE_FACADE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "engine/compact/strategy.h"
#include "engine/loop/agent.h"
#include "engine/loop/guard.h"
#include "engine/loop/store.h"
#include "engine/provider/provider.h"
#include "engine/skills/skill.h"
#include "engine/tools/registry.h"

namespace engine {

inline constexpr char kDefaultModel[] = "gpt-4";
inline constexpr char kDefaultBaseURL[] = "https://api.openai.com/v1";
inline constexpr char kMissingAPIKey[] =
    "orvane: Config.APIKey is required (or inject Config.Provider directly)";

struct Config {
  // For the provider built here; ignored when `provider` is given.
  std::string api_key;   // required without `provider`
  std::string base_url;  // kDefaultBaseURL when empty
  std::string model;     // kDefaultModel when empty
  std::shared_ptr<provider::Provider> provider;
  // The general tools when absent.
  std::shared_ptr<tools::Registry> tool_registry;
  loop::Mode mode;  // "act" when empty
  bool auto_approve = false;
  int max_consecutive_mistakes = 0;  // 3 when 0
  std::string custom_rules;
  std::string system_prompt_override;        // a whole prompt in place of the default one
  std::string agent_name;                    // "orvane" when empty
  int64_t max_tokens = 0;                    // context window; 128000 when not above 0
  std::optional<loop::Delays> retry_delays;  // DefaultRetryDelays() when absent
  // A Combo of Summarize (over `summarizer`, else the provider) and Trim when absent.
  std::shared_ptr<compact::Strategy> compaction;
  std::shared_ptr<compact::Summarizer> summarizer;
  std::string compaction_prompt;
  loop::ToolGuard guard;
  std::shared_ptr<loop::Store> store;
  std::string task_title;
  std::vector<skills::Skill> skills;
};

// Fails only with kMissingAPIKey, when neither a provider nor a key is given.
base::Result<std::unique_ptr<loop::BaseAgent>> NewAgent(Config config);

// The loop's own values: a guard may return either package's abort error.
base::Error ErrAbortRun();
const loop::Delays& DefaultRetryDelays();

}  // namespace engine

#endif  // ENGINE_FACADE_FACADE_H_
