// POSIX implementation of Run: posix_spawn into a new process group, poll()
// over the output pipes, a self-pipe woken by the context, and a pidfd (or a
// short tick where there is none) to notice the exit. The child is not reaped
// until the end, so its pid, and with it the process group id, cannot be
// reused while a group kill may still be sent.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/process/look_path.h"
#include "base/process/process.h"

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// strerror's text with a lower-case first letter, the way error chains read.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Status MakePipe(Fd* read_end, Fd* write_end, int read_flags = 0) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno), ErrorKind::kIo);
  *read_end = Fd(fds[0]);
  *write_end = Fd(fds[1]);
  if (read_flags != 0) ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | read_flags);
  return Ok();
}

Fd OpenPidfd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  return Fd();
#endif
}

struct ExitState {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// Notices the exit without reaping the child (WNOWAIT).
bool PeekExit(pid_t pid, ExitState* state) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || info.si_pid == 0) return false;
  state->exited = true;
  if (info.si_code == CLD_EXITED) {
    state->code = info.si_status;
  } else {
    state->code = -1;
    state->signal = info.si_status;
  }
  return true;
}

void Reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Kills the child's process group and the child itself (in case it moved to
// another group). Only called before the child is reaped.
void KillTree(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int MillisUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<pid_t> Spawn(const std::string& path, const Options& options, const Environment& env,
                    int out_fd, int err_fd) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, out_fd, 1);
  posix_spawn_file_actions_adddup2(&setup.actions_, err_fd, 2);
  if (!options.dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions_, options.dir.c_str());
  }
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef __linux__
  // Descriptors that some library opened without O_CLOEXEC stay with us.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
#endif
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&setup.attr_, flags);
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&setup.attr_, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc =
      ::posix_spawn(&pid, path.c_str(), &setup.actions_, &setup.attr_, argv.data(), envp.data());
  if (rc == 0) return pid;
  if (!options.dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.dir, ec)) {
      int err = std::filesystem::exists(options.dir, ec) ? ENOTDIR : ENOENT;
      return Fail("chdir " + options.dir + ": " + ErrnoText(err), ErrorKind::kNotFound);
    }
  }
  return Fail("fork/exec " + path + ": " + ErrnoText(rc),
              rc == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo);
}

}  // namespace

Result<Completion> Run(const Context& ctx, const Options& options) {
  if (auto err = ctx.Err()) return Fail(*err);
  Environment env = options.env ? *options.env : ChildEnvironment();
  std::string path = options.program;
  if (path.find('/') == std::string::npos) {
    auto found = LookPath(path, env.Get("PATH").value_or(""));
    if (!found) {
      return Fail("exec: \"" + options.program + "\": executable file not found in $PATH",
                  ErrorKind::kNotFound);
    }
    path = *found;
  }

  Fd out_r, out_w, err_r, err_w, wake_r, wake_w;
  RETURN_IF_ERROR(MakePipe(&out_r, &out_w));
  if (!options.merge_output) RETURN_IF_ERROR(MakePipe(&err_r, &err_w));
  RETURN_IF_ERROR(MakePipe(&wake_r, &wake_w, O_NONBLOCK));
  ::fcntl(wake_w.get(), F_SETFL, ::fcntl(wake_w.get(), F_GETFL) | O_NONBLOCK);

  Completion done{.stdout_buffer = OutputBuffer(options.output_limit),
                  .stderr_buffer = OutputBuffer(options.output_limit)};
  const Clock::time_point start = Clock::now();
  ASSIGN_OR_RETURN(pid_t pid, Spawn(path, options, env, out_w.get(),
                                    options.merge_output ? out_w.get() : err_w.get()));
  out_w.Reset();
  err_w.Reset();

  std::optional<CancelRegistration> on_cancel = ctx.OnCancel([fd = wake_w.get()] {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  });
  Fd pidfd = OpenPidfd(pid);

  ExitState exit;
  bool cancelled = false;
  std::optional<Clock::time_point> drain_deadline;
  auto start_drain = [&] {
    if (!drain_deadline) drain_deadline = Clock::now() + options.wait_delay;
  };
  std::vector<char> chunk(64 * 1024);
  std::optional<Error> wait_error;

  for (;;) {
    if (!exit.exited && PeekExit(pid, &exit)) start_drain();
    const bool pipes_open = out_r.valid() || err_r.valid();
    if (exit.exited && !pipes_open) break;
    if (exit.exited && Clock::now() >= *drain_deadline) {
      done.io_incomplete = true;
      break;
    }

    pollfd fds[4];
    int n = 0, out_i = -1, err_i = -1, wake_i = -1;
    if (out_r.valid()) fds[out_i = n++] = {out_r.get(), POLLIN, 0};
    if (err_r.valid()) fds[err_i = n++] = {err_r.get(), POLLIN, 0};
    if (!cancelled) fds[wake_i = n++] = {wake_r.get(), POLLIN, 0};
    if (!exit.exited && pidfd.valid()) fds[n++] = {pidfd.get(), POLLIN, 0};
    int timeout_ms = drain_deadline ? MillisUntil(*drain_deadline) : -1;
    if (!exit.exited && !pidfd.valid()) timeout_ms = timeout_ms < 0 ? 10 : std::min(timeout_ms, 10);

    int rc = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      wait_error = Error("wait: poll: " + ErrnoText(errno), ErrorKind::kIo);
      if (!exit.exited) KillTree(pid);
      break;
    }
    auto drain = [&](int index, Fd& fd, OutputBuffer& buffer,
                     const std::function<void(std::string_view)>* sink) {
      if (index < 0 || (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
      ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
      if (got > 0) {
        std::string_view data(chunk.data(), static_cast<size_t>(got));
        if (sink != nullptr && *sink) {
          (*sink)(data);
        } else {
          buffer.Append(data);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.Reset();
      }
    };
    drain(out_i, out_r, done.stdout_buffer, &options.on_stdout);
    drain(err_i, err_r, done.stderr_buffer, nullptr);
    if (wake_i >= 0 && fds[wake_i].revents != 0) {
      cancelled = true;
      if (!exit.exited) PeekExit(pid, &exit);
      if (!exit.exited) done.context_error = ctx.Err();
      // The child is not reaped yet, so its group id is still ours to kill.
      KillTree(pid);
      start_drain();
    }
  }

  on_cancel.reset();
  if (!exit.exited) {
    KillTree(pid);
  }
  Reap(pid);
  done.exit_code = exit.exited ? exit.code : -1;
  done.term_signal = exit.signal;
  done.elapsed = Clock::now() - start;
  if (wait_error) return Fail(*wait_error);
  return done;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace base::process

#endif  // !_WIN32
