// Error texts the search tools share: how a finished helper program and a
// failed look at a path are described.
#ifndef ENGINE_TOOLS_SEARCH_SEARCH_ERRORS_H_
#define ENGINE_TOOLS_SEARCH_SEARCH_ERRORS_H_

#include <filesystem>
#include <string>
#include <system_error>

#include "base/error/error.h"
#include "base/process/process.h"

namespace engine::tools {

// "exit status N", or "signal: NAME" for a program ended by a signal.
std::string ExitText(const base::process::Completion& done);

// What is at `path` (links followed). Fails with "path not found: PATH" when
// nothing is there, else "failed to stat path: stat PATH: CAUSE".
base::Result<std::filesystem::file_status> StatPath(const std::string& path);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCH_ERRORS_H_
