// Moving the data of the program's two earlier folder locations into the data
// folder. Nothing here fails: every problem is a warning and the affected data
// stays where it was.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_MIGRATE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_MIGRATE_H_

#include <filesystem>
#include <optional>

#include "clients/agent/desktop/internal/paths/warnings.h"

namespace desktop::paths::internal {

// Moves the whole previous data folder: by one rename when the data folder is
// missing, else entry by entry, leaving entries the data folder already has.
// A database moves only together with its "-wal", "-shm" and "-journal" files.
// A previous folder outside `home` (when known) is left in place. An emptied
// previous folder is removed.
void MigrateTree(const std::filesystem::path& previous, const std::filesystem::path& data,
                 const std::optional<std::filesystem::path>& home, Warnings& warnings);

// Moves "config.json" and "history.db" (with its "-wal" file) of the oldest
// data folder, unless the data folder already has a "config.json".
void MigrateOldestData(const std::filesystem::path& oldest, const std::filesystem::path& data,
                       Warnings& warnings);

}  // namespace desktop::paths::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_MIGRATE_H_
