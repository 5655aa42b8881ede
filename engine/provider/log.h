// The model clients' log lines, at fixed levels of the process logger.
#ifndef ENGINE_PROVIDER_LOG_H_
#define ENGINE_PROVIDER_LOG_H_

#include <fmt/core.h>

#include <string>
#include <utility>

#include "base/log/log.h"

namespace engine::provider {

template <typename... Args>
void LogDebugf(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Debugf(format, std::forward<Args>(args)...);
}
template <typename... Args>
void LogInfof(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Infof(format, std::forward<Args>(args)...);
}
template <typename... Args>
void LogErrorf(fmt::format_string<Args...> format, Args&&... args) {
  base::log::Errorf(format, std::forward<Args>(args)...);
}

// The operands printed one after another, a blank between two operands when
// neither is text (as a plain print joins them), at debug level.
template <typename... Args>
void LogDebug(const Args&... args) {
  if (!base::log::Enabled(base::log::Level::kDebug)) return;
  std::string line;
  bool previous_is_text = true;
  auto append = [&]<typename T>(const T& v) {
    constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;
    if (!line.empty() && !is_text && !previous_is_text) line += ' ';
    line += fmt::format("{}", v);
    previous_is_text = is_text;
  };
  (append(args), ...);
  base::log::Write(base::log::Level::kDebug, line);
}

}  // namespace engine::provider

#endif  // ENGINE_PROVIDER_LOG_H_
