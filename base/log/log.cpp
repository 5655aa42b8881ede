/*
 * Filters, prefixes and routes log lines through one process-wide spdlog logger. Write drops a
 * message below the current level, joins prefix and text, and hands the line to a logger whose
 * single sink is a distributing one. SetSink swaps what stands behind that sink: standard error,
 * or a FunctionSink around the caller's function. ScopedCapture is built on the same two shared
 * settings, level and sink.
 */
#include "base/log/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <mutex>

#include "base/text/ascii.h"

namespace base::log {
namespace {

spdlog::level::level_enum ToSpdlog(Level level) {
  switch (level) {
    case Level::kDebug:
      return spdlog::level::debug;
    case Level::kInfo:
      return spdlog::level::info;
    case Level::kWarn:
      return spdlog::level::warn;
    case Level::kError:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Folds spdlog's wider scale into four levels: trace counts as debug, and whatever is above warn,
// critical included, as error.
Level FromSpdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return Level::kDebug;
    case spdlog::level::info:
      return Level::kInfo;
    case spdlog::level::warn:
      return Level::kWarn;
    default:
      return Level::kError;
  }
}

std::string_view Prefix(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug: ";
    case Level::kInfo:
      return "info: ";
    case Level::kWarn:
      return "warning: ";
    case Level::kError:
      return "error: ";
  }
  return "";
}

// Hands each line to a Sink function; the dist sink's mutex serialises calls.
class FunctionSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit FunctionSink(Sink sink) : sink_(std::move(sink)) {}

 protected:
  // Passes on the raw payload, which already has its prefix from Write, so a pattern set on this
  // sink has no effect. The view is valid only during the call; a sink that keeps the line must
  // copy it.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    sink_(FromSpdlog(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  Sink sink_;
};

struct Logger {
  Logger()
      : standard_error(std::make_shared<spdlog::sinks::stderr_sink_mt>()),
        destination(std::make_shared<spdlog::sinks::dist_sink_mt>()),
        logger("zk", destination) {
    // Needed separately, because the destination has no sinks yet when its own pattern is set and
    // would not pass it on later. Without it spdlog's default pattern would add a time and level
    // of its own.
    standard_error->set_pattern("%v");
    destination->set_pattern("%v");
    destination->set_sinks({standard_error});
    // Levels are filtered before formatting, in Enabled.
    logger.set_level(spdlog::level::trace);
  }

  std::atomic<Level> level{Level::kInfo};
  std::shared_ptr<spdlog::sinks::sink> standard_error;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> destination;
  // Must stay below destination: members are initialised in declaration order, and the logger is
  // built from it.
  spdlog::logger logger;
};

// Never destroyed, so logging from other static destructors stays safe.
Logger& TheLogger() {
  static Logger* logger = new Logger();
  return *logger;
}

}  // namespace

// Relaxed order is enough because the level guards no other data; another thread may just see a
// change a little late.
void SetLevel(Level level) { TheLogger().level.store(level, std::memory_order_relaxed); }

Level GetLevel() { return TheLogger().level.load(std::memory_order_relaxed); }

// Relies on the enumerators running from least to most severe.
bool Enabled(Level level) { return level >= GetLevel(); }

std::optional<Level> ParseLevel(std::string_view name) {
  if (text::EqualFoldAscii(name, "debug")) return Level::kDebug;
  if (text::EqualFoldAscii(name, "info")) return Level::kInfo;
  if (text::EqualFoldAscii(name, "warn") || text::EqualFoldAscii(name, "warning"))
    return Level::kWarn;
  if (text::EqualFoldAscii(name, "error")) return Level::kError;
  return std::nullopt;
}

void Write(Level level, std::string_view message) {
  if (!Enabled(level)) return;
  std::string line;
  const std::string_view prefix = Prefix(level);
  line.reserve(prefix.size() + message.size());
  line.append(prefix).append(message);
  // Passed as a plain string view, the line is logged as it stands, so braces in a message are not
  // read as placeholders.
  TheLogger().logger.log(ToSpdlog(level), spdlog::string_view_t(line.data(), line.size()));
}

void SetSink(Sink sink) {
  Logger& l = TheLogger();
  if (!sink) {
    l.destination->set_sinks({l.standard_error});
    return;
  }
  auto function_sink = std::make_shared<FunctionSink>(std::move(sink));
  function_sink->set_pattern("%v");
  // Takes the mutex under which lines are delivered, so the old sink is no longer running when
  // this returns. Calling it from inside a sink would block on that lock.
  l.destination->set_sinks({function_sink});
}

struct ScopedCapture::Lines {
  mutable std::mutex mu;
  std::vector<std::string> lines;  // guarded by mu
};

ScopedCapture::ScopedCapture() : lines_(std::make_shared<Lines>()), previous_level_(GetLevel()) {
  SetLevel(Level::kDebug);
  // The closure shares ownership of the lines instead of pointing at the capture object.
  SetSink([lines = lines_](Level, std::string_view line) {
    std::lock_guard<std::mutex> lock(lines->mu);
    lines->lines.emplace_back(line);
  });
}

ScopedCapture::~ScopedCapture() {
  SetSink(nullptr);
  SetLevel(previous_level_);
}

std::vector<std::string> ScopedCapture::lines() const {
  std::lock_guard<std::mutex> lock(lines_->mu);
  return lines_->lines;
}

std::string ScopedCapture::text() const {
  std::string out;
  for (const std::string& line : lines()) out.append(line).append("\n");
  return out;
}

}  // namespace base::log
