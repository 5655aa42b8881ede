// Telling whether a tool is installed, and its version, from the search path
// and a short probe run.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DETECT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DETECT_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clients/agent/desktop/internal/deps/command_runner.h"
#include "clients/agent/desktop/internal/deps/dependency.h"

namespace desktop::deps {

struct Detection {
  bool installed = false;
  std::string version;
};

// Full path of a program on the search path.
using LookPathFunc = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::chrono::milliseconds kProbeTimeout = std::chrono::seconds(5);
inline constexpr size_t kMaxVersionBytes = 80;

// The first of `bins` found is probed: with `check_args` a failure means not
// installed (and no later name is tried); with `version_args` any failure
// that printed nothing still counts as installed without a version. Never fails.
Detection Detect(const Dependency& dep, const LookPathFunc& look_path, CommandRunner& runner,
                 std::chrono::milliseconds probe_timeout = kProbeTimeout);

// The first line of a probe's output, trimmed and cut to kMaxVersionBytes
// without splitting a character.
std::string VersionFromOutput(std::string_view output);

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DETECT_H_
