/*
 * Runs the caller's change inside config::Update and sorts the outcome into written, left
 * unchanged on request, or failed.
 */
#include "clients/agent/desktop/services/study/settings_write.h"

namespace desktop::services {

namespace {
constexpr char kUnchanged[] = "settings unchanged";
}  // namespace

SettingsWrite WriteSettings(const config::Environment& env,
                            const std::function<bool(config::Config&)>& change) {
  SettingsWrite out;
  bool wanted = false;
  auto saved = config::Update(
      [&](config::Config& c) -> base::Status {
        out.loaded = true;
        wanted = change(c);
        // This error only stops the write; the check on loaded and wanted below keeps it out of
        // the returned status.
        if (!wanted) return base::Fail(kUnchanged);
        return base::Ok();
      },
      env);
  if (saved.has_value()) {
    out.written = true;
  } else if (!(out.loaded && !wanted)) {
    out.status = base::Fail(saved.error());
  }
  return out;
}

}  // namespace desktop::services
