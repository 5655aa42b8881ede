#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/fs/path_error.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

extern char** environ;

namespace desktop::update {
namespace {

using Clock = std::chrono::steady_clock;

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

base::Result<int> StartDetached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& dir, intptr_t shared_lock) {
  SpawnSetup s;
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The lock goes through a copy above the standard streams: a dup2 onto the
  // descriptor's own number would keep its close-on-exec mark.
  int lock_copy = -1;
  if (shared_lock >= 0) {
    lock_copy = ::fcntl(static_cast<int>(shared_lock), F_DUPFD_CLOEXEC, 10);
    if (lock_copy < 0) return base::Fail(base::fs::PathError("dup lock of", program, errno));
    posix_spawn_file_actions_adddup2(&s.actions, lock_copy, 3);
  }
  posix_spawn_file_actions_addclosefrom_np(&s.actions, shared_lock >= 0 ? 4 : 3);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, dir.c_str());
  posix_spawnattr_setflags(&s.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&s.attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&s.attr, &all);

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ);
  if (lock_copy >= 0) ::close(lock_copy);
  if (err != 0) return base::Fail(base::fs::PathError("fork/exec", program, err));
  return static_cast<int>(pid);
}

base::Status LaunchPath(const std::filesystem::path& path, std::chrono::milliseconds grace) {
  // In its own folder: the helper's folder it would inherit is removed at the
  // program's next start.
  ASSIGN_OR_RETURN(int pid, StartDetached(path, {}, path.parent_path()));
  const Clock::time_point deadline = Clock::now() + grace;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return base::Ok();
      if (WIFSIGNALED(status)) {
        return base::Fail(fmt::format("{} was killed by signal {} right after it started",
                                      path.string(), WTERMSIG(status)));
      }
      return base::Fail(fmt::format("{} exited with status {} right after it started",
                                    path.string(), WEXITSTATUS(status)));
    }
    if (r < 0 && errno != EINTR) return base::Ok();  // reaped elsewhere: nothing to judge by
    if (Clock::now() >= deadline) return base::Ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForProcessExit(int pid, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (r < 0 && errno == EINTR) continue;
      ::close(pidfd);
      return r != 0;  // readable: ended; a poll error cannot be waited on either
    }
  }
  if (errno == ESRCH) return true;
  // No process descriptors (older kernels): ask until it is gone.
  for (;;) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

base::Result<std::filesystem::path> RunningExecutable() {
#if defined(__linux__)
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail(fmt::format("readlink /proc/self/exe: {}", ec.message()));
  return p;
#else
  return base::Fail("cannot locate the running executable on this platform");
#endif
}

}  // namespace desktop::update
