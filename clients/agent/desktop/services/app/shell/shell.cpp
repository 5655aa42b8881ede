#include "clients/agent/desktop/services/app/shell/shell.h"

#include <fmt/core.h>

#include <cstdlib>

namespace desktop::services::shell {

using base::window::MenuEntry;
using base::window::Window;
using base::window::WindowEvent;

base::window::WindowOptions MainWindowOptions() {
  base::window::WindowOptions options;
  options.title = "ZENDRO Agent";
  options.width = 1200;
  options.height = 800;
  options.start_path = "/";
  options.background = {0x1B, 0x26, 0x36, 0xFF};
  // For measuring the page from outside (the benchmarks read its output).
  options.console_to_stdout = std::getenv("ZK_PAGE_CONSOLE") != nullptr;
  return options;
}

Shell::Shell(base::window::Application& app, HubHooks& hub,
             base::window::Notifications* notifications)
    : app_(app), hub_(hub), notifications_(notifications) {}

void Shell::Start(std::string icon_png, bool in_tray) {
  events_ = &app_.Events();
  hub_.SetApp(&app_, &app_.Events());
  // Nothing has been shown, so nothing changes for the page: it reads its
  // own visibility as it loads.
  if (in_tray) visible_ = false;
  auto window = BuildMainWindow(in_tray);
  {
    std::lock_guard lock(window_mu_);
    main_window_ = std::move(window);
  }
  SetupTray(std::move(icon_png));
  app_.OnSecondLaunch([this] { SurfaceWindow(); });
  app_.OnReopen([this] { SurfaceWindow(); });
}

void Shell::SetUiVisible(bool visible) {
  if (visible_.exchange(visible) == visible) return;
  if (auto* events = events_.load()) {
    // The emitter's answer changes nothing here: a page that is not there
    // learns the state at its next event.
    (void)events->Emit("ui:visibility", visible ? R"({"visible":true})" : R"({"visible":false})");
  }
}

std::shared_ptr<Window> Shell::BuildMainWindow(bool hidden) {
  base::window::WindowOptions options = MainWindowOptions();
  options.start_hidden = hidden;
  std::shared_ptr<Window> window = app_.NewWindow(options);
  hub_.AttachNotifier(notifications_, &app_, window);
  // The hooks hold the window weakly: the window owns them.
  std::weak_ptr<Window> weak = window;
  window->OnClosing([this, weak] {
    if (auto w = weak.lock()) app_.RunOnUiThreadAndWait([&] { w->Hide(); });
    SetUiVisible(false);
    hub_.ExplainTrayResidency();
    return true;  // closing only ever hides into the tray
  });
  window->OnEvent([this](WindowEvent event) {
    switch (event) {
      case WindowEvent::kHide:
      case WindowEvent::kMinimise:
        SetUiVisible(false);
        break;
      case WindowEvent::kShow:
      case WindowEvent::kUnminimise:
        SetUiVisible(true);
        break;
      case WindowEvent::kFocus:
        hub_.NoteUserPresent();
        SetUiVisible(true);
        break;
    }
  });
  return window;
}

void Shell::Present(Window& window) {
  window.Restore();
  window.Show();
  window.Focus();
}

void Shell::SurfaceWindow() {
  // The whole check-and-rebuild runs on the interface thread, which
  // serialises callers from any thread without a lock held across window work.
  app_.RunOnUiThreadAndWait([this] {
    std::shared_ptr<Window> window = main_window();
    if (!window) return;
    Present(*window);
    // Only a window the platform destroyed is replaced: whether one that is
    // there shows yet is the window manager's to report, often after this
    // call (a minimised window is un-minimised later), and a new window
    // would lose the open conversation and whatever was typed.
    if (!window->Exists()) {
      fmt::print(stderr, "surfaceWindow: main window is gone; building a replacement\n");
      if (auto rebuilt = BuildMainWindow()) {
        {
          std::lock_guard lock(window_mu_);
          main_window_ = rebuilt;
        }
        Present(*rebuilt);
      }
    }
  });
  SetUiVisible(true);
  hub_.NoteUserPresent();
}

void Shell::SetupTray(std::string icon_png) {
  base::window::Tray& tray = app_.GetTray();
  tray.SetIcon(icon_png);
  tray.SetTooltip(kTooltip);
  std::vector<MenuEntry> entries(6);
  entries[0] = {MenuEntry::Kind::kItem, kMenuOpen, false, [this] { SurfaceWindow(); }, nullptr};
  entries[1] = {MenuEntry::Kind::kItem, kMenuStudy, false,
                [this] {
                  SurfaceWindow();
                  hub_.OpenStudyCoach();
                },
                nullptr};
  entries[2].kind = MenuEntry::Kind::kSeparator;
  entries[kAutostartEntry] = {MenuEntry::Kind::kCheckbox, kMenuAutostart, hub_.AutostartEnabled(),
                              [this, &tray] {
                                bool wanted = tray.Checked(kAutostartEntry);
                                auto status = hub_.SetAutostart(wanted);
                                if (!status) {
                                  fmt::print(stderr, "autostart: {}\n", status.error().message());
                                  tray.SetChecked(kAutostartEntry, !wanted);
                                  return;
                                }
                                // The mark follows what the system now holds.
                                tray.SetChecked(kAutostartEntry, hub_.AutostartEnabled());
                              },
                              [this] { return hub_.AutostartEnabled(); }};
  entries[4].kind = MenuEntry::Kind::kSeparator;
  entries[5] = {MenuEntry::Kind::kItem, kMenuQuit, false,
                [this] { app_.RunOnUiThreadAndWait([this] { app_.Quit(); }); }, nullptr};
  tray.SetMenu(std::move(entries));
  tray.OnClick([this] { SurfaceWindow(); });
}

void Shell::Shutdown() {
  hub_.Shutdown();
  if (notifications_) {
    if (auto status = notifications_->Shutdown(); !status)
      fmt::print(stderr, "notifications: {}\n", status.error().message());
  }
}

std::shared_ptr<Window> Shell::main_window() {
  std::lock_guard lock(window_mu_);
  return main_window_;
}

}  // namespace desktop::services::shell
