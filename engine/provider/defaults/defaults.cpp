#include "engine/provider/defaults/defaults.h"

#include "engine/provider/anthropic/anthropic.h"
#include "engine/provider/openai/openai.h"
#include "engine/provider/registry.h"

namespace engine::provider::defaults {

void InitDefaultRegistry() {
  // An already registered name is the expected case after the first call.
  (void)RegisterDefault("openai", openai::NewOpenAIProviderFromConfig);
  (void)RegisterDefault("anthropic", anthropic::NewAnthropicProviderFromConfig);
}

}  // namespace engine::provider::defaults
