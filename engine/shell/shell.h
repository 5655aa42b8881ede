// The machine's shell: which program runs a command line, chosen once per
// process.
//
// On Windows that is Git Bash when it can be found, else the system command
// interpreter ("cmd /S /C"); elsewhere /bin/bash, or /bin/sh without it.
#ifndef ENGINE_SHELL_SHELL_H_
#define ENGINE_SHELL_SHELL_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/process/process.h"

namespace engine::shell {

struct Shell {
  std::string path;               // the shell program
  std::vector<std::string> args;  // placed before the command line ("-c", "/S /C")
  bool is_bash = false;

  // "bash" for a bash; otherwise the base name of `path` without ".exe" ("cmd", "sh").
  std::string Name() const;
};

// The process's shell, found on the first call (safe from several threads at
// once) and the same afterwards.
const Shell& Resolve();

// Marks a child process to start without a console window (Windows: hidden
// window and CREATE_NO_WINDOW, replacing any earlier process attributes; a
// no-op elsewhere).
void HideConsole(base::process::Options& options);

// For callers that refuse an empty command line.
inline constexpr std::string_view kCommandRequired = "command is required";
inline base::Error ErrCommandRequired() {
  return base::Error(std::string(kCommandRequired), base::ErrorKind::kInvalidArgument);
}

}  // namespace engine::shell

#endif  // ENGINE_SHELL_SHELL_H_
