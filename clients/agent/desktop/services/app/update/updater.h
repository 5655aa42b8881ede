// Self-update of the desktop program: checking the download server's manifest
// for a newer version, downloading and verifying it, and handing it to the
// installing helper (a copy of this executable started with
// "--apply-update", see helper.h), which replaces the program after it quit.
//
// The hub owns one Updater; its session manifest cache and its in-progress
// flag are the process's. The shell's pieces the updater needs (the event
// emitter, quitting the application, the running executable's path) come in
// through Options, so the update code knows nothing of windows.
//
// Downloaded code is never started unless its SHA-256 equals the digest of
// the manifest that the same update just fetched: each update downloads into
// a folder of its own, and the helper checks the digest again on the very
// bytes it installs. One update at a time per data folder, across processes:
// the install lock (UpdateLockPath) is taken before the download and handed
// to the helper, which holds it until the new version has started.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UPDATER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UPDATER_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/http/client.h"
#include "base/json/value.h"
#include "clients/agent/desktop/services/app/update/manifest.h"
#include "clients/agent/desktop/services/app/update/stamps.h"
#include "clients/agent/desktop/services/app/update/state_files.h"

namespace desktop::update {

using PathFunc = std::function<base::Result<std::filesystem::path>()>;

// What the desktop shell lends the updater. Both hooks may be empty (the
// command-line mode has no window): then nothing is emitted or quit.
struct Host {
  // Sends one event with a JSON payload to the page.
  std::function<bool(std::string_view name, std::string_view payload_json)> emit;
  // Asks the application to quit on the interface thread and waits for that.
  std::function<void()> quit;
};

struct Options {
  BuildStamps stamps = BuildStamps::FromBuild();
  Host host;
  // The data folder; defaults to the program's (desktop::paths::DataDir).
  PathFunc data_dir;
  // Where the running program is installed (links are resolved where it is
  // used); defaults to the system's answer, SystemExecutablePath.
  PathFunc current_executable;
  // Where the helper's private folder is made; empty: the system's temporary folder.
  std::filesystem::path temp_dir;
  std::string platform_key = PlatformKey();
  // A running executable here was installed by the package manager: the
  // update check names the new version but leaves installing it to that.
  std::filesystem::path packaged_executable = PackagedExecutable();
  base::http::ProxyMode proxy = base::http::ProxyMode::kEnvironment;

  std::chrono::milliseconds manifest_timeout{15'000};
  std::chrono::milliseconds download_timeout{600'000};
  std::chrono::milliseconds session_cache_ttl{600'000};
  std::chrono::milliseconds handover_pause{400};
  std::chrono::milliseconds progress_interval{100};
  // Largest download accepted when the manifest gives no size.
  int64_t download_ceiling = int64_t{2} << 30;

  std::function<std::chrono::steady_clock::time_point()> steady_now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> wall_now = [] {
    return std::chrono::system_clock::now();
  };
  // Starts the helper copy, handing it the held install lock (see
  // StartDetached); tests replace it to see the arguments.
  std::function<base::Result<int>(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::filesystem::path& dir, intptr_t install_lock)>
      start_helper;
};

struct UpdateInfo {
  std::string current_version;
  std::string latest_version;
  bool has_update = false;
  std::string notes;
  std::string published_at;
  std::string asset_key;
  std::string download_url;
  int64_t download_size = 0;
  bool from_cache = false;
  std::string checked_at;  // RFC 3339, local time

  base::json::Value ToJson() const;
};

struct VersionInfo {
  std::string version, commit, date, channel, os, arch, manifest, executable;
  bool packaged = false;  // installed by the package manager, which updates it
  base::json::Value ToJson() const;
};

struct UpdateProgress {
  std::string phase;  // "download", "verify", "apply", "done", "error"
  int64_t received = 0;
  int64_t total = 0;
  int64_t percent = 0;
  std::string err;
  base::json::Value ToJson() const;
};

inline constexpr std::string_view kProgressEvent = "update:progress";
inline constexpr std::string_view kHelperFolderPrefix = "zendro-agent-updater-";

class Updater {
 public:
  explicit Updater(Options options = {});
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // `force` skips the session cache, the fallback to the stored manifest and
  // the skipped version.
  base::Result<UpdateInfo> CheckForUpdate(bool force);
  base::Status DismissUpdate(std::string_view version);
  VersionInfo GetVersionInfo();
  // True when the running executable is the package manager's copy.
  bool IsPackaged();
  // Checks again, downloads, verifies and starts the helper, then quits the
  // application. One at a time, in this process and across processes on one
  // data folder: "update: already in progress".
  base::Status ApplyUpdate();
  // The last installation's status as the page shows it; none without a file.
  std::optional<UpdateApplyResult> GetLastUpdateResult();

  const Options& options() const { return options_; }

  // Paths below the data folder.
  std::filesystem::path UpdateStatePath();
  base::Result<std::filesystem::path> UpdateApplyStatusPath();
  base::Result<std::filesystem::path> UpdateDownloadDir(std::string_view version);
  // The running executable (on macOS its application bundle).
  base::Result<std::filesystem::path> UpdateTargetPath();

 private:
  struct Checked {
    UpdateInfo info;
    std::optional<UpdateManifest> manifest;
  };
  base::Result<Checked> Check(bool force);
  std::optional<UpdateManifest> SessionManifest();
  void RememberSessionManifest(const UpdateManifest& manifest);
  base::Status RunApply(intptr_t install_lock);
  base::Status DownloadUpdate(const UpdateInfo& info, int64_t manifest_size,
                              const std::filesystem::path& path);
  base::Status LaunchUpdateHelper(const std::filesystem::path& package, const std::string& from,
                                  const std::string& to, const std::string& sha256,
                                  intptr_t install_lock);
  void Emit(const UpdateProgress& progress);
  std::string NowLocal() const;

  Options options_;
  std::mutex cache_mu_;  // guards cached_ and cached_at_
  std::optional<UpdateManifest> cached_;
  std::chrono::steady_clock::time_point cached_at_;
  std::mutex apply_mu_;  // guards applying_
  bool applying_ = false;
};

// The checks made before the helper is started: a non-empty package, a target
// outside macOS's read-only translocation, a writable install folder.
base::Status PreflightUpdateTarget(const std::filesystem::path& target,
                                   const std::filesystem::path& package);
bool IsTranslocated(std::string_view path);
// What to do with a program whose folder cannot take the new version, in
// the terms of the system it runs on: for errors, and for the page's notes.
std::string MoveElsewhereAdvice();
std::string MoveElsewhereAdviceZh();
base::Status ProbeWritable(const std::filesystem::path& folder);

// Where the running program is installed, as the system reports it
// (InstalledExecutable): also for a previous version running from the
// ".old" side of a failed update, the program's own name once it is back.
base::Result<std::filesystem::path> SystemExecutablePath();

// The install lock of the data folder `data_dir`: held by the update that is
// downloading or installing, from the check to the new version's start.
std::filesystem::path UpdateLockPath(const std::filesystem::path& data_dir);

// A version as a folder name: characters other than ASCII letters, digits,
// ".", "_" and "-" become "-".
std::string VersionFolderName(std::string_view version);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_UPDATER_H_
