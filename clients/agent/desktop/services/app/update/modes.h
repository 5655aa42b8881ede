// The update modes of the process entry. `main` calls RunUpdateModes with
// every argument after the program name before anything else (no display is
// needed): an argument "--apply-update" (or "--apply-update=...") runs the
// installing helper; otherwise "--update-check" or "--update-now" runs the
// command-line mode. When it returns an exit code the process ends with it;
// otherwise the desktop program starts and calls CleanupUpdateLeftovers.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MODES_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MODES_H_

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clients/agent/desktop/services/app/update/helper.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace desktop::update {

enum class Mode { kDesktop, kHelper, kCommandLine, kVersion };

Mode SelectMode(const std::vector<std::string>& args);

// Text goes out through base::process::WriteOutput: UTF-8 to a file or a
// pipe, characters to a Windows console.
//
// Prints the update information as JSON; with "--update-now" also hands an
// available update to the helper. Exit codes: 0 an update is available (or
// was handed over), 1 the check or the hand-over failed, 3 no update.
int RunUpdateCLI(const std::vector<std::string>& args, Options options = {},
                 std::FILE* out = stdout, std::FILE* err = stderr);

// "--version": prints the build's version information (GetVersionInfo) as
// JSON and returns 0.
int RunVersion(Options options = {}, std::FILE* out = stdout);

// The exit code of the selected update mode, or none for the desktop program.
std::optional<int> RunUpdateModes(const std::vector<std::string>& args, Options options = {},
                                  HelperOptions helper_options = {});

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MODES_H_
