// The engine's levelled logger: debug, info, warn and error lines, by default
// info and above to standard error, each line starting with its level
// ("warning: disk almost full"). Thread-safe; the level and the destination
// are process-wide.
//
//   base::log::Warnf("skill {}: {}", name, error.message());
#ifndef BASE_LOG_LOG_H_
#define BASE_LOG_LOG_H_

#include <fmt/core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::log {

enum class Level { kDebug, kInfo, kWarn, kError };

void SetLevel(Level level);
Level GetLevel();
bool Enabled(Level level);
// "debug", "info", "warn" or "warning", "error" (any case).
std::optional<Level> ParseLevel(std::string_view name);

// Writes one message at `level` when that level is enabled. The line is the
// level's prefix ("debug: ", "info: ", "warning: ", "error: ") and `message`.
void Write(Level level, std::string_view message);

template <typename... Args>
void Debugf(fmt::format_string<Args...> format, Args&&... args) {
  if (Enabled(Level::kDebug))
    Write(Level::kDebug, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Infof(fmt::format_string<Args...> format, Args&&... args) {
  if (Enabled(Level::kInfo)) Write(Level::kInfo, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Warnf(fmt::format_string<Args...> format, Args&&... args) {
  if (Enabled(Level::kWarn)) Write(Level::kWarn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Errorf(fmt::format_string<Args...> format, Args&&... args) {
  if (Enabled(Level::kError))
    Write(Level::kError, fmt::format(format, std::forward<Args>(args)...));
}

// Receives each written line (prefix included, no line feed). Called under
// the logger's lock: it must not log.
using Sink = std::function<void(Level level, std::string_view line)>;
// Sends lines to `sink` instead of standard error; an empty sink restores
// standard error.
void SetSink(Sink sink);

// Collects the lines written while it lives and lowers the level to debug,
// restoring standard error and the previous level when destroyed. For tests;
// one at a time.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<std::string> lines() const;
  // The lines joined, each followed by "\n".
  std::string text() const;

 private:
  struct Lines;
  std::shared_ptr<Lines> lines_;
  Level previous_level_;
};

}  // namespace base::log

#endif  // BASE_LOG_LOG_H_
