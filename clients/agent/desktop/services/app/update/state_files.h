// The two files self-update keeps in the data folder: the update state
// ("update.json": channel, last check, skipped version, last manifest) and
// the status of the last installation ("updates/apply-status.json"), which
// the installing helper writes and the restarted program reads back. Both are
// two-space indented JSON with mode 0644; problems with them never fail an
// update.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STATE_FILES_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STATE_FILES_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json/value.h"
#include "clients/agent/desktop/services/app/update/manifest.h"

namespace desktop::update {

struct UpdateState {
  std::string channel;
  int64_t last_check = 0;  // Unix seconds of the last successful fetch
  std::string skipped_version;
  std::optional<UpdateManifest> manifest;
};

// A missing, unreadable or malformed file gives the empty state.
UpdateState LoadUpdateState(const std::filesystem::path& path);
// A write error goes to standard error ("update: cannot persist state: ...").
void SaveUpdateState(const std::filesystem::path& path, const UpdateState& state);

struct UpdateApplyResult {
  std::string
      status;  // "installing", "installed", "failed"; read back also "interrupted", "not-applied"
  std::string from;
  std::string to;
  std::string target;
  std::string backup;  // left out when empty
  std::string error;   // left out when empty
  std::string at;      // RFC 3339, UTC
  std::string current;
  std::string note;  // left out when empty

  base::json::Value ToJson() const;
};

// Creates the folder (0755) and writes the record, `at` filled with now when
// empty. Nothing is reported: a status that cannot be written must not stop
// an installation.
void WriteUpdateApplyStatus(const std::filesystem::path& path, UpdateApplyResult record);
std::optional<UpdateApplyResult> ReadUpdateApplyStatus(const std::filesystem::path& path);

// Writes `data` (mode 0644 for a new file) by a rename over the old file.
base::Status WriteJsonFile(const std::filesystem::path& path, const base::json::Value& value);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STATE_FILES_H_
