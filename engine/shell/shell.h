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

// `line`, the text after "cmd /S /C", preceded by a switch of cmd's console
// to the UTF-8 code page. cmd's own commands (dir, echo, cd, set, ...) write
// to a pipe in the console's output code page, which a running cmd follows
// when chcp changes it, and a program that asks the console writes in it too:
// in UTF-8 every name arrives whole and unmistakable, where the code page
// holds only some names, and its bytes for short Chinese ones are also valid
// UTF-8. chcp is named by its path in `system_folder`, so none in the working
// folder runs instead; with no folder `line` stays as it is. Its output and a
// failure go to NUL: cmd then writes as before. For a cmd with a console of
// its own only (HideConsole), since the switch outlasts cmd in its console.
// Batch files are read in the console's code page: after the switch, UTF-8.
std::string WithUtf8Console(std::string_view line, std::string_view system_folder);

// The folder of Windows' own programs ("C:\Windows\system32"); empty
// elsewhere.
std::string SystemFolder();

// For callers that refuse an empty command line.
inline constexpr std::string_view kCommandRequired = "command is required";
inline base::Error ErrCommandRequired() {
  return base::Error(std::string(kCommandRequired), base::ErrorKind::kInvalidArgument);
}

}  // namespace engine::shell

#endif  // ENGINE_SHELL_SHELL_H_
