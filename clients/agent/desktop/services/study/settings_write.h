// One locked change of the settings file for the hub's study and notice
// state: read, change, write under the process-wide settings lock, telling a
// file that could not be read from one that could not be written.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_SETTINGS_WRITE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_SETTINGS_WRITE_H_

#include <functional>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/config/config.h"

namespace desktop::services {

struct SettingsWrite {
  bool loaded = false;   // the file was read and the change ran
  bool written = false;  // the change asked for a write and it succeeded
  base::Status status;   // the read's or the write's error
};

// `change` returns false to leave the file as it is.
SettingsWrite WriteSettings(const config::Environment& env,
                            const std::function<bool(config::Config&)>& change);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_SETTINGS_WRITE_H_
