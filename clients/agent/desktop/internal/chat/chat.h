// The process-wide chat-history package: the history file in the data folder
// and the operations on it.
//
// Init is the first call of the program's entry, in every mode: it resolves
// the data folder, which runs the migration of the earlier data folders, so
// that migration happens before anything else touches them. Nothing is opened
// until an operation needs the file.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_CHAT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_CHAT_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/chat/history.h"

namespace desktop::chat {

// Folder used, relative to the current directory at start-up, when the data
// folder cannot be resolved.
inline constexpr char kFallbackFolder[] = "zendro-agent";

using DataDirFunc = std::function<base::Result<std::filesystem::path>()>;

// The history file's path: "history.db" in the data folder, or in
// "zendro-agent" under `current_dir` when the data folder fails. Creates the
// folder (a failure is ignored). The path is absolute, so a later change of
// the working directory does not move it.
std::filesystem::path ResolveHistoryPath(const DataDirFunc& data_dir,
                                         const std::filesystem::path& current_dir);

// Resolves the path with the real data folder and the current directory.
// Only the first call (of Init or InitWith) has an effect; every call returns
// the path in use.
std::filesystem::path Init();
std::filesystem::path InitWith(const DataDirFunc& data_dir);

// The process's History (Init runs first if it has not).
History& Default();

base::Result<Session> Load(std::string_view session_id);
base::Status Save(Session& session);
base::Status AppendMessages(std::string_view session_id,
                            const std::vector<types::Message>& messages);
base::Status Rename(std::string_view session_id, std::string_view title);
base::Result<std::optional<Compaction>> LoadCompaction(std::string_view session_id);
base::Status StampUsage(std::string_view session_id, int64_t input, int64_t output);

}  // namespace desktop::chat

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_CHAT_H_
