// A program's name put right after an update that could not be installed.
// When neither the new file nor the previous one can be renamed into place
// (both held by another program for longer than the helper waits), the
// helper starts the previous version from the ".old" side it was moved to,
// once that file is known to be the one moved aside (RunUpdateHelper). At
// its start that program takes its own name back: shortcuts, the login
// entry and the next update all name the program by it.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_RESTORE_NAME_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_RESTORE_NAME_H_

#include <filesystem>
#include <functional>
#include <optional>

#include "base/error/error.h"

namespace desktop::update {

using RenameFunc =
    std::function<base::Status(const std::filesystem::path&, const std::filesystem::path&)>;

// Run by a program running from `running`: when that is the ".old" side of
// the target that the last update's status (in `data_dir`) says failed, the
// program goes back under the target's name. The name must be free, or hold
// the new version of that update, left there when its start failed and the
// previous one could not be put back over it; any other file there is left
// alone. The program's file is renamed (a running program's file can be);
// where another program holds it so that it cannot be, a copy takes the
// name and the ".old" side goes at a later start. Returns the target when
// the program stands under its name again; every step is logged to the
// update log.
std::optional<std::filesystem::path> RestoreOwnName(const std::filesystem::path& running,
                                                    const std::filesystem::path& data_dir,
                                                    const RenameFunc& rename = {});

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_RESTORE_NAME_H_
