#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/window_app.h"

namespace desktop {

void AddPlatformOptions(WindowAppOptions& options) {
  options.application_id = ZK_APPLICATION_ID;
  if (auto data = paths::DataDir(); data) {
    options.storage_dir = *data / "webview";
    options.instance_lock = *data / ".instance.lock";
  }
}

int RunFailedExitCode(const WindowApp&) { return 1; }

// A Linux program always has the output streams its caller gave it.
void PrepareCommandLineOutput(const std::vector<std::string>&) {}

}  // namespace desktop
