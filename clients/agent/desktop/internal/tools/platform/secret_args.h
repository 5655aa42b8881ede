// The platform tool arguments that carry a secret. Their values go only into
// the request body to the platform: no log line, error or result text of the
// platform tools carries them. Layers that store or show a tool call's
// arguments (the transcript, the page's tool cards) mask the values of these
// names.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SECRET_ARGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SECRET_ARGS_H_

#include <array>
#include <string>
#include <string_view>

namespace desktop::tools {

inline constexpr std::array<std::string_view, 3> kSecretArgumentNames = {"oldPassword",
                                                                         "newPassword", "password"};

// Whether `name` is one of kSecretArgumentNames (compared exactly).
constexpr bool IsSecretArgument(std::string_view name) {
  for (std::string_view secret : kSecretArgumentNames) {
    if (name == secret) return true;
  }
  return false;
}

inline constexpr char kSecretMask[] = "********";

// A tool call's JSON arguments with the values of the secret names replaced
// by kSecretMask, for storing or showing. Input that holds none of them, or
// is not a JSON object, comes back unchanged.
std::string MaskSecretArguments(std::string_view input);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SECRET_ARGS_H_
