// The start-at-login manager of the system the program runs on: the user's
// Run key on Windows, an XDG autostart entry elsewhere.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SYSTEM_AUTOSTART_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SYSTEM_AUTOSTART_H_

#ifdef _WIN32
#include "clients/agent/desktop/services/app/autostart/run_key_autostart.h"
#else
#include "clients/agent/desktop/services/app/autostart/xdg_autostart.h"
#endif

namespace desktop::services::autostart {

#ifdef _WIN32
using SystemAutostart = RunKeyAutostart;
#else
using SystemAutostart = XdgAutostart;
#endif

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SYSTEM_AUTOSTART_H_
