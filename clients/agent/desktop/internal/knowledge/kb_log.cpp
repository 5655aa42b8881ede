#include "clients/agent/desktop/internal/knowledge/kb_log.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {
namespace {

constexpr int kStandardError = 2;

// Where lines go: the log file, or standard error when there is none. Lines
// are written by one write call each, under `write_mu`, so they never mix.
struct Logger {
  std::optional<WritableFile> file;
  bool closed = false;  // the file was closed when another logger took over
  std::mutex write_mu;
  int fd() const { return file ? file->fd() : kStandardError; }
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

// Closes the file of a logger that another took over from; a line being
// written to it finishes first.
void Retire(Logger& logger) {
  if (!logger.file) return;
  std::lock_guard write(logger.write_mu);
  logger.file.reset();
  logger.closed = true;
}

std::string Stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()) %
                std::chrono::seconds(1);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &seconds);
#else
  ::localtime_r(&seconds, &local);
#endif
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}.{:06}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     micros.count());
}

}  // namespace

base::Status SetLogFile(const std::filesystem::path& path) {
  if (!path.parent_path().empty()) {
    RETURN_IF_ERROR(base::fs::CreateDirectories(path.parent_path()), "create log dir");
  }
  base::Result<WritableFile> file = WritableFile::Open(path, WritableFile::Mode::kAppend);
  if (!file) return base::Fail(base::Error::Wrap("open log file", std::move(file).error()));
  auto logger = std::make_shared<Logger>();
  logger->file = std::move(*file);
  std::shared_ptr<Logger> previous;
  {
    std::unique_lock lock(SwitchMutex());
    previous = std::exchange(Current(), std::move(logger));
  }
  Retire(*previous);
  return base::Ok();
}

void CloseLogFile() {
  std::shared_ptr<Logger> previous;
  {
    std::unique_lock lock(SwitchMutex());
    previous = std::exchange(Current(), std::make_shared<Logger>());
  }
  Retire(*previous);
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
  // A logger replaced meanwhile has closed its file: the line is dropped, as
  // it was bound for a file no longer in use.
  if (logger->closed) return;
  // A log line that cannot be written has nowhere to be reported.
  base::fs::WriteAll(logger->fd(), line).IgnoreError();
}

}  // namespace desktop::knowledge
