// The crash driver's server mode: one process per store that starts a child
// for each run and each check.
//
// POSIX forks the children, so that a kill round does not pay the
// sanitizers' start of a new program twice (loading the libraries and
// registering the globals of every linked one: most of a round's CPU time).
// The server opens no store, so a child starts with nothing of it in memory,
// as the program does. A run ends by the script's SIGKILL; a check ends with
// the leak check a program's exit makes, then leaves without running the
// static destructors again (undoing the globals' registration, in pages the
// fork shares, cost a check more than its work).
//
// Windows starts each child as a program of its own (CreateProcess) and ends
// a run itself with TerminateProcess, as the system ends a program: the
// script cannot reach a Windows process with a signal, and a kill of Wine's
// process from outside would not be one Windows' file layer ever sees.
#ifndef CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_
#define CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_

#include <functional>
#include <string>

namespace desktop::crashloop {

// The status a run ended by the kill reports: the shell's for SIGKILL,
// which the Windows server passes to TerminateProcess so that both loops
// read it alike.
inline constexpr int kKilledStatus = 137;

// What a child does: the exit status of a run or of a check of the acks log
// at the path given. A POSIX child calls these; a Windows child is the
// driver started again as `crash_driver STORE run` or `... verify ACKS`.
struct ServeActions {
  std::string store;
  // When set, the children's home folder, below which they find the data
  // folder: $HOME on POSIX, the user's profile on Windows (where Wine gives
  // a program it starts the prefix's own profile, whatever the environment
  // said, but a child inherits what its parent set).
  std::string home;
  std::function<int()> run;
  std::function<int(const std::string& acks)> verify;
};

// Reads commands from standard input, one a line, fields split by tabs, and
// answers on standard output, one number a line:
//   run ACKS ERR     (POSIX) starts a run whose output goes to the end of
//                    ACKS and its errors to the end of ERR; answers its
//                    process id, then, once it ended, its status
//   round ACKS ERR   (Windows) starts such a run, waits until it
//                    acknowledged an operation and then a random 0 to 0.4 s,
//                    so that kills land anywhere in its work, ends it with
//                    TerminateProcess and answers its status
//   verify ACKS OUT  starts a check of ACKS whose output goes to OUT;
//                    answers its status
// A line that is none of these stops the server. A status is the shell's:
// the exit code, or 128 plus the signal that ended the child (kKilledStatus
// for a run the Windows server ended). Returns 0 at the end of input, 1 on a
// command it could not carry out.
int Serve(const ServeActions& actions);

}  // namespace desktop::crashloop

#endif  // CLIENTS_AGENT_DESKTOP_CRASHLOOP_SERVE_H_
