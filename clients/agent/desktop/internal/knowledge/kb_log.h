// The knowledge base's log: one process-wide logger whose lines read
//
//   [kb] 2024/03/05 14:07:09.123456 IndexDocument start doc=...
//
// (local date and time with microseconds). It writes to standard error until
// SetLogFile switches it to a file ("logs/knowledge.log" in the data folder)
// and again after CloseLogFile. Lines from any thread are written whole.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_KB_LOG_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_KB_LOG_H_

#include <fmt/core.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/error/error.h"

namespace desktop::knowledge {

// Creates the file's folder (mode 0755; "create log dir: %w") and opens the
// file for appending (mode 0644; "open log file: %w"), then closes the
// previous file and switches to the new one. On failure the log stays where
// it was.
base::Status SetLogFile(const std::filesystem::path& path);

// Closes the log file and returns to standard error.
void CloseLogFile();

// Writes one line; a line feed is added unless the message ends with one.
void KBLogLine(std::string_view message);

template <typename... Args>
void KBLog(fmt::format_string<Args...> format, Args&&... args) {
  KBLogLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_KB_LOG_H_
