// The window layer's form on this platform, as the process entry uses it:
// GTK and WebKitGTK on Linux, Win32 and WebView2 on Windows. The two
// applications take the same calls; what only one platform's options hold
// is filled in by AddPlatformOptions.
#ifndef CLIENTS_AGENT_DESKTOP_WINDOW_APP_H_
#define CLIENTS_AGENT_DESKTOP_WINDOW_APP_H_

#include <string>
#include <vector>

#ifdef _WIN32
#include "base/window/win/win_application.h"
#else
#include "base/window/gtk/gtk_application.h"
#endif

namespace desktop {

#ifdef _WIN32
using WindowApp = base::window::WinApp;
using WindowAppOptions = base::window::WinOptions;
#else
using WindowApp = base::window::GtkApp;
using WindowAppOptions = base::window::GtkOptions;
#endif

// The single-instance identity, the web view's storage and whatever else
// this platform's window layer takes beyond the options every form shares.
void AddPlatformOptions(WindowAppOptions& options);

// The exit code of a process whose event loop failed: on Windows, a web view
// that could not be made (the user has been told) has a code of its own.
int RunFailedExitCode(const WindowApp& app);

// Lets the command-line modes (`args`: every argument after the program's
// name) print where the user who started the program can read it.
void PrepareCommandLineOutput(const std::vector<std::string>& args);

}  // namespace desktop

#endif  // CLIENTS_AGENT_DESKTOP_WINDOW_APP_H_
