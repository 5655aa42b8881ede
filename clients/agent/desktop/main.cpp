// The desktop program: prepares the process, builds the hub and runs the
// window layer with the main window, the tray and single-instance handling.
#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/release.h"
#include "base/process/console_output.h"
#include "base/process/process.h"
#include "clients/agent/desktop/frontend/page_files.h"
#include "clients/agent/desktop/internal/deps/manager.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/app/autostart/login_start.h"
#include "clients/agent/desktop/services/app/autostart/system_autostart.h"
#include "clients/agent/desktop/services/app/shell/page_methods.h"
#include "clients/agent/desktop/services/app/shell/shell.h"
#include "clients/agent/desktop/services/app/shell/working_directory.h"
#include "clients/agent/desktop/services/app/update/modes.h"
#include "clients/agent/desktop/services/hub/hub.h"
#include "clients/agent/desktop/window_app.h"
#include "engine/docparse/docparse.h"

namespace {

namespace shell = desktop::services::shell;
namespace autostart = desktop::services::autostart;

// How long quitting waits for bound calls still running before the process
// ends without tearing down what they use.
constexpr auto kCallDrainLimit = std::chrono::seconds(3);

}  // namespace

int main(int argc, char** argv) {
  base::UseOneHeap();
  // UTF-8 on every platform: the update helper is handed paths in the user's folder.
  std::vector<std::string> args = base::process::ProgramArguments(argc, argv);
  desktop::PrepareCommandLineOutput(args);
  if (auto data = desktop::paths::DataDir(); data) {
    // Where Windows keeps the PDF encoding tables the program carries.
    engine::docparse::SetDataFolder(*data);
  } else {
    base::process::WriteOutput(stderr,
                               fmt::format("warning: data folder: {}\n", data.error().message()));
  }
  // The update modes (installing helper, command line) end the process before
  // any window exists.
  if (auto code = desktop::update::RunUpdateModes(args)) return *code;
  desktop::update::CleanupUpdateLeftovers();
  desktop::deps::RefreshPath();
  (void)shell::ApplyWorkingDirectory(shell::SystemWorkingDirectorySteps());

  // The program's icon travels with the page.
  std::string icon;
  if (const base::embed::File* file = desktop::frontend::PageFile("icon.png"))
    icon = std::string(file->Data());

  // The hub lives for the whole process and is never torn down: call
  // threads may still be in it when the process ends.
  desktop::services::hub::HubOptions hub_options;
  hub_options.icon_png = icon;
  auto* hub = new desktop::services::hub::Hub(std::move(hub_options));

  desktop::WindowAppOptions options;
  options.name = "velmora";
  options.assets = [](std::string_view path) -> std::optional<base::window::Asset> {
    const base::embed::File* file = desktop::frontend::PageFile(path);
    if (!file) return std::nullopt;
    return base::window::Asset{file->Data(), desktop::frontend::PageMimeType(file->Path())};
  };
  options.calls = shell::GateCalls(*hub);
  options.icon_png = icon;
  desktop::AddPlatformOptions(options);

  auto app = desktop::WindowApp::Create(std::move(options));
  if (!app) {
    fmt::print(stderr, "{}\n", app.error().message());
    return 1;
  }
  auto remote = (*app)->Register();
  if (!remote.has_value()) {
    fmt::print(stderr, "{}\n", remote.error().message());
    return 1;
  }
  if (*remote) return 0;  // the running process surfaces its window

  // The notification service lives as long as the process, like the hub.
  base::window::Notifications* notifications = (*app)->NewNotifications().release();
  if (auto started = notifications->Startup(); !started)
    fmt::print(stderr, "warning: notifications: {}\n", started.error().message());
  // A login entry an earlier version wrote opened the window at every login;
  // from now on it starts the program in the tray.
  if (auto refreshed = autostart::SystemAutostart().Refresh(); !refreshed)
    fmt::print(stderr, "warning: start at login: {}\n", refreshed.error().message());
  auto* desktop_shell = new shell::Shell(**app, *hub, notifications);
  desktop::WindowApp* window_app = app->get();
  window_app->OnShutdown([desktop_shell] { desktop_shell->Shutdown(); });
  // Started by the login entry: the day is prepared in the tray, and the
  // window waits until the user opens it.
  desktop_shell->Start(icon, autostart::StartedAtLogin(args));

  auto status = window_app->Run();
  if (!status) {
    fmt::print(stderr, "{}\n", status.error().message());
    return desktop::RunFailedExitCode(*window_app);
  }
  std::fflush(nullptr);
  if (!window_app->WaitForCalls(kCallDrainLimit)) {
    // A call thread is still inside the hub: end without running destructors.
    std::_Exit(0);
  }
  std::_Exit(0);
}
