#include "clients/agent/desktop/internal/knowledge/kb_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"

namespace desktop::knowledge {
namespace {

// Where lines go: a file descriptor, standard error (2) by default. Lines
// are written by one write call each, under `write_mu`, so they never mix.
struct Logger {
  int fd = STDERR_FILENO;
  std::mutex write_mu;
};

std::shared_mutex& SwitchMutex() {
  static std::shared_mutex mu;
  return mu;
}
// Guarded by SwitchMutex: the current logger; replaced, never changed.
std::shared_ptr<Logger>& Current() {
  static std::shared_ptr<Logger> logger = std::make_shared<Logger>();
  return logger;
}

std::string Stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()) %
                std::chrono::seconds(1);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}.{:06}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     micros.count());
}

}  // namespace

base::Status SetLogFile(const std::filesystem::path& path) {
  if (!path.parent_path().empty()) {
    RETURN_IF_ERROR(base::fs::CreateDirectories(path.parent_path()), "create log dir");
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::Fail(base::Error::Wrap("open log file", base::fs::PathError("open", path, errno)));
  }
  auto logger = std::make_shared<Logger>();
  logger->fd = fd;
  std::shared_ptr<Logger> previous;
  {
    std::unique_lock lock(SwitchMutex());
    previous = std::exchange(Current(), std::move(logger));
  }
  if (previous->fd != STDERR_FILENO) {
    // A line being written to the old file finishes first.
    std::lock_guard write(previous->write_mu);
    ::close(previous->fd);
    previous->fd = -1;
  }
  return base::Ok();
}

void CloseLogFile() {
  std::shared_ptr<Logger> previous;
  {
    std::unique_lock lock(SwitchMutex());
    previous = std::exchange(Current(), std::make_shared<Logger>());
  }
  if (previous->fd != STDERR_FILENO) {
    std::lock_guard write(previous->write_mu);
    ::close(previous->fd);
    previous->fd = -1;
  }
}

void KBLogLine(std::string_view message) {
  std::shared_ptr<Logger> logger;
  {
    std::shared_lock lock(SwitchMutex());
    logger = Current();
  }
  std::string line = "[kb] " + Stamp() + " ";
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard write(logger->write_mu);
  if (logger->fd < 0) return;
  // A log line that cannot be written has nowhere to be reported.
  base::fs::WriteAll(logger->fd, line).IgnoreError();
}

}  // namespace desktop::knowledge
