// The crash driver's server mode: one process per store that forks a child
// for each run and each check, so that a kill round does not pay the
// sanitizers' start of a new program twice (loading the libraries and
// registering the globals of every linked one: most of a round's CPU time).
// The server opens no store, so a child starts with nothing of it in memory,
// as the program does. A run ends by SIGKILL; a check ends with the leak
// check a program's exit makes, then leaves without running the static
// destructors again (undoing the globals' registration, in pages the fork
// shares, cost a check more than its work).
#ifndef CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_
#define CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_

#include <functional>
#include <string>

namespace desktop::crashloop {

// What a child does: the exit status of a run or of a check of the acks log
// at the path given.
struct ServeActions {
  std::function<int()> run;
  std::function<int(const std::string& acks)> verify;
};

// Reads commands from standard input, one a line, fields split by tabs, and
// answers on standard output:
//   run ACKS ERR     forks a run whose output goes to the end of ACKS and
//                    its errors to the end of ERR; answers its process id,
//                    then, once it ended, its status
//   verify ACKS OUT  forks a check of ACKS whose output goes to OUT;
//                    answers its status
// A status is the shell's: the exit code, or 128 plus the signal that ended
// the child. Returns 0 at the end of input, 1 on a bad command.
int Serve(const ServeActions& actions);

}  // namespace desktop::crashloop

#endif  // CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_
