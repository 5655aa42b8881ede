#include <windows.h>

#include <cstdio>

#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/app/update/modes.h"
#include "clients/agent/desktop/services/settings/language_settings.h"
#include "clients/agent/desktop/window_app.h"

namespace desktop {
namespace {

// The language the user chose for the program; what a message shown before
// the page exists (no usable web view runtime) is written in.
std::string InterfaceLanguage() {
  auto config = config::Load();
  return services::NormalizedLang(config.has_value() ? config->lang : "");
}

bool Usable(DWORD std_handle) {
  HANDLE h = GetStdHandle(std_handle);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void AddPlatformOptions(WindowAppOptions& options) {
  options.instance_name = ZK_APPLICATION_ID;
  options.language = InterfaceLanguage();
  // The web view's profile lives with the user's data, never beside the
  // executable, which may sit where the user cannot write.
  if (auto data = paths::DataDir(); data) options.storage_dir = *data / "webview";
}

int RunFailedExitCode(const WindowApp& app) {
  return app.WebViewMissing() ? base::window::kWebViewMissingExitCode : 1;
}

// A GUI program starts without a console: its output streams are those its
// caller handed over (a pipe, a file) or none. Streams with nowhere to go
// are sent to the console of the program that started this one, if it has
// one, so "--version" and the update modes answer in the user's terminal.
void PrepareCommandLineOutput(const std::vector<std::string>& args) {
  using update::Mode;
  const Mode mode = update::SelectMode(args);
  if (mode != Mode::kVersion && mode != Mode::kCommandLine) return;
  const bool out = Usable(STD_OUTPUT_HANDLE);
  const bool err = Usable(STD_ERROR_HANDLE);
  if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace desktop
