// Fills the process's provider registry with the engine's two protocol
// factories, so a client can be built by protocol name. Lives apart from the
// registry because it links both concrete clients.
#ifndef ENGINE_PROVIDER_DEFAULTS_DEFAULTS_H_
#define ENGINE_PROVIDER_DEFAULTS_DEFAULTS_H_

namespace engine::provider::defaults {

// Registers "openai", then "anthropic", in DefaultRegistry(); a name already
// present keeps its first factory, so calling it again changes nothing.
// Safe from any thread.
void InitDefaultRegistry();

}  // namespace engine::provider::defaults

#endif  // ENGINE_PROVIDER_DEFAULTS_DEFAULTS_H_
