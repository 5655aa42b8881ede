// Running one command line through the machine's shell.
//
// Run never fails as a call: a time-out, a non-zero exit and a start failure
// are all inside the Result. The command is ended with its whole process tree
// when the time-out (or the caller's context) ends first. Children do not
// inherit the program's secrets (see base/process/environment.h).
#ifndef ENGINE_SHELL_RUN_H_
#define ENGINE_SHELL_RUN_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/json/value.h"
#include "engine/shell/shell.h"

namespace engine::shell {

// The outcome of one command line; written as JSON by ToJson.
struct Result {
  std::string command;      // unchanged
  std::string stdout_text;  // "stdout", cut with TruncateOutput
  std::string stderr_text;  // "stderr", cut, with failure notes joined in front
  int exit_code = 0;        // -1 when the process has none (time-out, start failure, signal)
  int64_t duration_ms = 0;
  bool timed_out = false;
};

// Keys in this order: command, stdout, stderr, exit_code, duration_ms, timed_out.
base::json::Value ToJson(const Result& result);

inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(120);
inline constexpr std::chrono::milliseconds kMaxTimeout = std::chrono::seconds(600);
// How long output pipes held by other processes are waited for after the
// shell has ended.
inline constexpr std::chrono::milliseconds kWaitDelay = std::chrono::seconds(3);

// 0 or less becomes kDefaultTimeout; more than kMaxTimeout becomes kMaxTimeout.
std::chrono::milliseconds BoundTimeout(std::chrono::milliseconds timeout);

struct RunnerOptions {
  // The shell to use; Resolve() when empty.
  std::optional<Shell> shell;
  std::chrono::milliseconds wait_delay = kWaitDelay;
};

class Runner {
 public:
  explicit Runner(RunnerOptions options = {}) : options_(std::move(options)) {}

  // `folder` empty: the current directory. `timeout` is bounded with BoundTimeout.
  Result Run(const base::Context& ctx, std::string_view command, std::string_view folder,
             std::chrono::milliseconds timeout) const;

 private:
  RunnerOptions options_;
};

// Runner with its defaults.
Result Run(const base::Context& ctx, std::string_view command, std::string_view folder,
           std::chrono::milliseconds timeout);

}  // namespace engine::shell

#endif  // ENGINE_SHELL_RUN_H_
