// The installing helper: this executable started with "--apply-update" from a
// private copy. It waits for the old process to end, swaps the downloaded
// file (or on macOS the unpacked application bundle) into place keeping the
// old one as ".old", starts the new version and records the outcome in the
// status file. Every rename is retried while another handle (a virus
// scanner) holds the file. The previous version is put back whenever the new
// one cannot be installed or does not start, and is then started again: a
// failed update never leaves the user without a program. It runs holding
// the install lock the updater handed it (see UpdateLockPath), so no other
// update starts and the new program keeps ".old" until this helper has seen
// it start. A previous executable that cannot be renamed back under its
// name (held by another program past the rename limit) is started from its
// ".old" side and takes its name back itself (restore_name.h).
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_HELPER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_HELPER_H_

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/fs/open_file.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"
#include "clients/agent/desktop/services/app/update/unzip.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace desktop::update {

struct HelperOptions {
  PathFunc data_dir;  // defaults to the program's data folder
  std::chrono::milliseconds wait_for_exit{90'000};
  std::chrono::milliseconds rename_limit{30'000};
  std::chrono::milliseconds rename_interval{250};
  int bundle_attempts = 3;
  std::chrono::milliseconds bundle_pause{700};
  // How long a relaunched program is watched for a failed start.
  std::chrono::milliseconds start_grace{2'000};
  UnzipLimits unzip_limits;

  // Replaceable for tests; defaults: the system's rename, LaunchPath with
  // start_grace, "open -n <bundle>" and "xattr -dr com.apple.quarantine".
  std::function<base::Status(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<base::Status(const std::filesystem::path&)> launch;
  std::function<base::Status(const std::filesystem::path&)> open_bundle;
  std::function<void(const std::filesystem::path&)> clear_quarantine;
  // Where each "update-helper: ..." line goes besides the log file.
  std::FILE* stderr_stream = stderr;
};

// The helper's log: every message to "logs/update.log" in the data folder
// (when it can be opened) with the local time, and to standard error.
class HelperLog {
 public:
  explicit HelperLog(const HelperOptions& options);
  ~HelperLog();
  HelperLog(const HelperLog&) = delete;
  HelperLog& operator=(const HelperLog&) = delete;
  void Print(std::string_view message);

 private:
  base::fs::ScopedFd file_fd_;
  std::FILE* err_;
};

// Exit codes: 0 installed, 1 failed, 2 bad or missing arguments.
int RunUpdateHelper(const std::vector<std::string>& args, HelperOptions options = {});

// Both install only bytes whose SHA-256 is `sha256` (hexadecimal): the
// staged executable, or the bundle's archive, is checked right before use.
base::Status ApplyBinary(const std::filesystem::path& package, const std::filesystem::path& target,
                         std::string_view sha256, HelperLog& log, const HelperOptions& options);
// Returns the backup path (the old bundle, kept).
base::Result<std::filesystem::path> ApplyAppBundle(const std::filesystem::path& package,
                                                   const std::filesystem::path& target,
                                                   std::string_view sha256, HelperLog& log,
                                                   const HelperOptions& options);
base::Status OpenBundleWithRetry(const std::filesystem::path& bundle, HelperLog& log,
                                 const HelperOptions& options);
base::Status RenameWithRetry(const std::filesystem::path& from, const std::filesystem::path& to,
                             const HelperOptions& options);
base::Status CopyFileMode(const std::filesystem::path& from, const std::filesystem::path& to,
                          unsigned mode);

// Run at every start of the desktop program, `current_executable` being the
// file it runs from: a previous version running from the ".old" side of an
// update that could not be installed first takes its name back
// (RestoreOwnName). Then it removes the install target's ".old" (unless the
// program runs from inside it) and ".new" sides, and our earlier helper
// folders in the temporary folder; that part does nothing while an update
// holds the install lock of `data_dir` (empty: the program's data folder):
// that update's helper may still need ".old" to roll back. Errors are
// ignored.
void CleanupUpdateLeftovers(const PathFunc& current_executable = RunningExecutable,
                            const std::filesystem::path& temp_dir = {},
                            const PathFunc& data_dir = {});

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_HELPER_H_
