// How a start by the login entry is told from a start by the user: the entry
// passes kLoginStartArgument, and such a start prepares the program in the
// tray without opening its window. An entry written without the argument
// (by an earlier version) starts the program as the user would.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_LOGIN_START_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_LOGIN_START_H_

#include <algorithm>
#include <string>
#include <vector>

namespace desktop::services::autostart {

inline constexpr char kLoginStartArgument[] = "--autostart";

// `args`: every argument after the program's name.
inline bool StartedAtLogin(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kLoginStartArgument) != args.end();
}

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_LOGIN_START_H_
