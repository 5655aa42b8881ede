#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "clients/agent/desktop/crashloop/serve_command.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace desktop::crashloop::internal {
namespace {

// Opens `path` onto descriptor `fd` in the child; a child that cannot has
// nowhere to report and stops with 127, as the shell does for a command it
// cannot start.
void Redirect(const std::string& path, int flags, int fd) {
  int opened = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
  ::close(opened);
}

// Forks a child that redirects its output and then does `work`, checks for
// leaks as a program's exit would and leaves (serve.h).
pid_t Start(const std::function<void()>& redirect, const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t server = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A run goes on until it is killed: it must not outlive a server whose
  // loop was stopped.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) ::_exit(127);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) ::_exit(127);
  ::close(null);
  redirect();
  int status = work();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

void Answer(long value) { std::cout << value << std::endl; }

void SetChildHome(const std::string& home) { ::setenv("HOME", home.c_str(), 1); }

bool ServeCommand(const std::vector<std::string>& fields, const ServeActions& actions) {
  if (fields.size() == 3 && fields[0] == "run") {
    pid_t pid = Start(
        [&] {
          Redirect(fields[1], O_APPEND, STDOUT_FILENO);
          Redirect(fields[2], O_APPEND, STDERR_FILENO);
        },
        actions.run);
    if (pid < 0) return false;
    Answer(pid);
    Answer(Reap(pid));
    return true;
  }
  if (fields.size() == 3 && fields[0] == "verify") {
    pid_t pid = Start(
        [&] {
          Redirect(fields[2], O_TRUNC, STDOUT_FILENO);
          if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ::_exit(127);
        },
        [&] { return actions.verify(fields[1]); });
    if (pid < 0) return false;
    Answer(Reap(pid));
    return true;
  }
  return false;
}

}  // namespace desktop::crashloop::internal
