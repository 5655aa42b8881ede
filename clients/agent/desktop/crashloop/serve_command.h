// What the server's loop (serve.cpp) asks of the system it runs on: one
// command carried out and answered, the answer's line and the children's
// home folder.
#ifndef CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_COMMAND_H_
#define CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_COMMAND_H_

#include <string>
#include <vector>

#include "clients/agent/desktop/crashloop/serve.h"

namespace desktop::crashloop::internal {

// Carries out one command (its fields, serve.h) and answers it; false for a
// command this system does not know or a child that could not be started.
bool ServeCommand(const std::vector<std::string>& fields, const ServeActions& actions);

// Writes `value` and a line feed to standard output, at once.
void Answer(long value);

// Makes `home` the home folder of every child started from now on.
void SetChildHome(const std::string& home);

}  // namespace desktop::crashloop::internal

#endif  // CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_COMMAND_H_
