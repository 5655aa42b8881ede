// The command-line programs that skills and tools use, and how each is
// found, probed and installed.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DEPENDENCY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DEPENDENCY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::deps {

// An installer script that is downloaded and run only when its SHA-256 matches
// a pinned digest; it is never piped from the network into a shell.
struct ScriptSource {
  std::string url;            // https only
  std::string pinned_sha256;  // lower-case hex; empty when none is pinned yet
  std::string file_name;      // name of the private temporary copy ("install.sh")
};

struct InstallMethod {
  std::string os;     // "windows", "darwin", "linux", or empty for every system
  std::string label;  // shown to the user
  // Program and arguments. For a script method: the interpreter and its
  // arguments, to which the path of the verified script is appended.
  std::vector<std::string> command;
  std::optional<ScriptSource> script;
};

struct Dependency {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> bins;  // searched on the search path in order
  std::vector<std::string> version_args;
  // A stricter probe; when present it replaces the version probe.
  std::vector<std::string> check_args;
  std::vector<InstallMethod> methods;
  std::string hint;  // manual installation hint
  // The id of a tool that must be present first; shown only.
  std::string requires_id;
};

// The eight tools, in display order.
const std::vector<Dependency>& Dependencies();

// The tool of `table` whose id is `id` exactly; null when there is none.
const Dependency* FindDependency(const std::vector<Dependency>& table, std::string_view id);

// The running system's name: "windows", "darwin" or "linux".
std::string CurrentOs();

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_DEPENDENCY_H_
