// Running the probes, installers and registry queries of this package.
//
// An interface so that tests (and the Windows logic on other systems) can
// script what each command prints. The real one runs the program without a
// console window, with standard output and error together, through bounded
// buffers and without the program's secrets in its environment.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_COMMAND_RUNNER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_COMMAND_RUNNER_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context/context.h"

namespace desktop::deps {

struct CommandOutput {
  // Standard output and error, interleaved.
  std::string output;
  // Why the run failed ("exit status 2", a start failure, a time-out); empty
  // on success.
  std::optional<std::string> failure;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // `command[0]` is the program: a path, or a name found on the search path.
  virtual CommandOutput Run(const base::Context& ctx, const std::vector<std::string>& command,
                            std::chrono::milliseconds timeout) = 0;
};

class ProcessRunner : public CommandRunner {
 public:
  CommandOutput Run(const base::Context& ctx, const std::vector<std::string>& command,
                    std::chrono::milliseconds timeout) override;
};

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_COMMAND_RUNNER_H_
