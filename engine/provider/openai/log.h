// The client's log lines, on the engine's levelled logger. Formatting
// happens only when the level is enabled (debug lines come per stream line).
// Keys are never logged; bodies and tool arguments only at debug level.
#ifndef ENGINE_PROVIDER_OPENAI_LOG_H_
#define ENGINE_PROVIDER_OPENAI_LOG_H_

#include <utility>

#include "base/log/log.h"

namespace engine::provider::openai {

template <typename... Args>
void LogDebug(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Debugf(format, std::forward<Args>(args)...);
}
template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Infof(format, std::forward<Args>(args)...);
}
template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Errorf(format, std::forward<Args>(args)...);
}

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_LOG_H_
