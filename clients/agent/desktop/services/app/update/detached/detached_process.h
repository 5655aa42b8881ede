// Starting a program that outlives its starter (the installing helper, the
// relaunched program) and waiting for a process that is not our child.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_DETACHED_DETACHED_PROCESS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_DETACHED_DETACHED_PROCESS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error/error.h"

namespace desktop::update {

// Starts `program` with `args` without waiting: in a session of its own (a
// detached process in a new process group on Windows), standard streams on
// the null device, no other descriptor inherited, in `dir` (empty: the
// current folder). Returns the process id. `shared_lock`, when not -1, is
// the native handle of a held base::fs::FileLock: on POSIX systems the child
// gets it as descriptor 3 and so holds the lock until it ends (Windows does
// not pass it on).
base::Result<int> StartDetached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& dir = {}, intptr_t shared_lock = -1);

// Starts `path` without arguments and watches it for `grace`: an exit with an
// error (a failed exit code or a signal) within that time fails the launch,
// so that an update whose program does not start can be rolled back. A
// program that is still running, or that ended successfully, has started.
base::Status LaunchPath(const std::filesystem::path& path, std::chrono::milliseconds grace);

// Waits until process `pid` has ended, at most `limit`. True when it ended or
// cannot be seen any more; false when it is still running.
bool WaitForProcessExit(int pid, std::chrono::milliseconds limit);

// The running process's id.
int CurrentProcessId();

// The path of the running program's executable, as the system reports it.
base::Result<std::filesystem::path> RunningExecutable();

// Where the running program is installed: what a login entry starts and an
// update replaces. That is RunningExecutable, except for a program running
// from the ".old" side of an update that could not be installed (the helper
// starts the previous version from there when it cannot put it back): once
// a file stands again under the name without ".old", that name. Windows
// goes on reporting the name a process was started under after its file
// was renamed.
base::Result<std::filesystem::path> InstalledExecutable();
// The rule alone, for a program running from `running`.
std::filesystem::path InstalledPathOf(const std::filesystem::path& running);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_DETACHED_DETACHED_PROCESS_H_
