/*
 * Turns a host's Config into the loop's AgentConfig and hands it to BaseAgent::New. Only two parts
 * get their defaults here, the model client and the tool registry; other empty or zero values pass
 * through as they are. The last two functions forward to the loop, so both packages yield the same
 * values.
 */
#include "engine/facade/facade.h"

#include "engine/provider/openai/openai.h"
#include "engine/tools/defaults/default_registry.h"

namespace engine {

base::Result<std::unique_ptr<loop::BaseAgent>> NewAgent(Config config) {
  std::shared_ptr<provider::Provider> model_client = std::move(config.provider);
  if (!model_client) {
    // The key matters only on this branch; with an injected provider the key, model and address
    // are never read.
    if (config.api_key.empty()) return base::Fail(kMissingAPIKey);
    provider::ProviderConfig pc;
    pc.api_key = config.api_key;
    pc.model = config.model.empty() ? kDefaultModel : config.model;
    pc.base_url = config.base_url.empty() ? kDefaultBaseURL : config.base_url;
    // The client's own transport: 60 s for the reply's headers, no overall
    // limit, direct connections.
    model_client = provider::openai::NewOpenAIProvider(pc);
  }
  std::shared_ptr<tools::Registry> registry = std::move(config.tool_registry);
  // Tests for a null pointer, not for emptiness: a registry without tools is kept.
  if (!registry) registry = tools::InitDefaultRegistry();

  loop::AgentConfig agent;
  agent.provider = std::move(model_client);
  agent.tool_registry = std::move(registry);
  agent.mode = std::move(config.mode);
  agent.auto_approve = config.auto_approve;
  // A 0 here, like a `max_tokens` not above 0, is passed on unchanged.
  agent.max_consecutive_mistakes = config.max_consecutive_mistakes;
  agent.custom_rules = std::move(config.custom_rules);
  agent.skills = std::move(config.skills);
  agent.system_prompt_override = std::move(config.system_prompt_override);
  agent.agent_name = std::move(config.agent_name);
  agent.store = std::move(config.store);
  agent.guard = std::move(config.guard);
  agent.task_title = std::move(config.task_title);
  agent.max_tokens = config.max_tokens;
  agent.retry_delays = std::move(config.retry_delays);
  agent.compaction = std::move(config.compaction);
  agent.summarizer = std::move(config.summarizer);
  agent.compaction_prompt = std::move(config.compaction_prompt);
  return loop::BaseAgent::New(std::move(agent));
}

base::Error ErrAbortRun() { return loop::ErrAbortRun(); }

const loop::Delays& DefaultRetryDelays() { return loop::DefaultRetryDelays(); }

}  // namespace engine
