#include "clients/agent/desktop/services/app/update/helper.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <thread>

#include "base/crypto/sha256.h"
#include "base/fs/file_lock.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "base/process/process.h"
#include "base/text/ascii.h"
#include "base/text/rfc3339.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"
#include "clients/agent/desktop/services/app/update/restore_name.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct HelperArgs {
  std::string pkg, target, from, to, sha256;
  int64_t pid = 0;
};

// Flags as "-name value", "--name value", "-name=value" or "--name=value";
// parsing stops at the first argument that is not a flag.
base::Result<HelperArgs> ParseHelperArgs(const std::vector<std::string>& args) {
  HelperArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.size() < 2 || a[0] != '-' || a == "-") break;
    if (a == "--") break;
    a.remove_prefix(a[1] == '-' ? 2 : 1);
    std::string name(a.substr(0, a.find('=')));
    std::optional<std::string> value;
    if (size_t eq = a.find('='); eq != std::string_view::npos)
      value = std::string(a.substr(eq + 1));
    std::string* text = nullptr;
    if (name == "pkg")
      text = &out.pkg;
    else if (name == "target")
      text = &out.target;
    else if (name == "from")
      text = &out.from;
    else if (name == "to")
      text = &out.to;
    else if (name == "sha256")
      text = &out.sha256;
    else if (name != "pid")
      return base::Fail(fmt::format("flag provided but not defined: -{}", name));
    if (!value) {
      if (i + 1 >= args.size()) return base::Fail(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    if (text != nullptr) {
      *text = *value;
      continue;
    }
    int64_t pid = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), pid);
    if (ec != std::errc() || end != value->data() + value->size()) {
      return base::Fail(fmt::format("invalid value \"{}\" for flag -pid: parse error", *value));
    }
    out.pid = pid;
  }
  return out;
}

std::string NowUtc() {
  return base::text::FormatRfc3339Utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         base::text::EqualFoldAscii(s.substr(s.size() - suffix.size()), suffix);
}

stdfs::path WithSuffix(stdfs::path p, std::string_view suffix) {
  p += base::fs::PathFromUtf8(suffix);
  return p;
}

void RemoveAllQuietly(const stdfs::path& p) { (void)base::fs::RemoveAll(p); }

base::Status RunOpenBundle(const stdfs::path& bundle) {
  base::process::Options o;
  o.program = "open";
  o.args = {"-n", bundle.string()};
  auto done = base::process::Run(base::Context::Background(), o);
  if (done.has_value() && done->Success()) return base::Ok();
  base::Error err =
      done.has_value() ? base::Errorf("exit status {}", done->exit_code) : done.error();
  std::string stderr_text =
      done.has_value() ? std::string(base::text::TrimSpace(done->stderr_buffer.Text())) : "";
  if (stderr_text.empty()) {
    return base::Fail(fmt::format("open -n {}: {}", bundle.string(), err.message()));
  }
  return base::Fail(
      fmt::format("open -n {}: {} ({})", bundle.string(), err.message(), stderr_text));
}

void RunClearQuarantine(const stdfs::path& bundle) {
  base::process::Options o;
  o.program = "xattr";
  o.args = {"-dr", "com.apple.quarantine", bundle.string()};
  // Only a convenience: a bundle that keeps its quarantine still opens after a prompt.
  (void)base::process::Run(base::Context::Background(), o);
}

HelperOptions WithDefaults(HelperOptions o) {
  if (!o.data_dir) o.data_dir = [] { return desktop::paths::DataDir(); };
  if (!o.rename) o.rename = base::fs::Rename;
  if (!o.launch) {
    auto grace = o.start_grace;
    o.launch = [grace](const stdfs::path& p) { return LaunchPath(p, grace); };
  }
  if (!o.open_bundle) o.open_bundle = RunOpenBundle;
  if (!o.clear_quarantine) o.clear_quarantine = RunClearQuarantine;
  return o;
}

// Refuses a file whose bytes are not the ones the updater verified: the
// helper installs nothing on the strength of a check made on another copy.
base::Status CheckDigest(const stdfs::path& file, std::string_view want) {
  ASSIGN_OR_RETURN(base::crypto::Sha256Digest got,
                   base::crypto::Sha256OfFile(base::fs::Utf8FromPath(file)), "verify");
  if (!base::crypto::DigestMatchesHex(got, want)) {
    return base::Fail(base::Errorf("verify: checksum mismatch (got {}, want {})",
                                   base::crypto::ToHex(got).substr(0, 12), want.substr(0, 12)));
  }
  return base::Ok();
}

// Removes the downloaded package once it is of no more use, with the
// folders the updater made for it when they are left empty.
void RemoveDownload(const stdfs::path& package) {
  std::error_code ec;
  stdfs::remove(package, ec);
  stdfs::path run_dir = package.parent_path();
  if (!base::fs::Utf8FromPath(run_dir.filename()).starts_with("run-")) return;
  stdfs::remove(run_dir, ec);                // only when empty
  stdfs::remove(run_dir.parent_path(), ec);  // the version's folder, only when empty
}

bool IsInside(const stdfs::path& path, const stdfs::path& folder) {
  std::string p = base::fs::Utf8FromPath(path.lexically_normal().generic_u8string());
  std::string f = base::fs::Utf8FromPath(folder.lexically_normal().generic_u8string());
  return p == f || p.starts_with(f + "/");
}

// After a failed update the user is never left without a running program:
// the previous version is started, from under the target's name when it
// stands there, else from its ".old" side once that file is known to be the
// one moved aside (`previous`: its digest from before the swap), so that a
// file put there meanwhile is never started; from there it takes its name
// back at its start (RestoreOwnName). The new version, whose start has just
// failed, is not started again.
void StartWhatIsInPlace(const stdfs::path& target, bool bundle, bool new_on_disk,
                        const std::optional<std::string>& previous, HelperLog& log,
                        const HelperOptions& options) {
  std::error_code ec;
  const std::string name = base::fs::Utf8FromPath(target);
  const bool in_place = stdfs::exists(target, ec);
  if (in_place && !new_on_disk) {
    base::Status started = bundle ? options.open_bundle(target) : options.launch(target);
    if (started.has_value()) {
      log.Print(fmt::format("previous version started again: {}", name));
    } else {
      log.Print(fmt::format("previous version did not start: {}", started.error().message()));
    }
    return;
  }
  const stdfs::path old = WithSuffix(target, ".old");
  if (previous && stdfs::exists(old, ec)) {
    const std::string old_name = base::fs::Utf8FromPath(old);
    if (base::Status same = CheckDigest(old, *previous); !same.has_value()) {
      log.Print(fmt::format("{} is not the previous version, not started: {}", old_name,
                            same.error().message()));
    } else if (base::Status started = options.launch(old); started.has_value()) {
      log.Print(fmt::format("previous version started from {}", old_name));
      return;
    } else {
      log.Print(fmt::format("previous version did not start: {}", started.error().message()));
      return;
    }
  }
  if (!in_place) {
    log.Print(fmt::format("nothing to start: {} is missing", name));
  } else {
    log.Print(fmt::format("the new version stays at {}; it is not started again", name));
  }
}

// The SHA-256 of `file` in hexadecimal; none when it cannot be read.
std::optional<std::string> DigestHexOf(const stdfs::path& file) {
  base::Result<base::crypto::Sha256Digest> digest =
      base::crypto::Sha256OfFile(base::fs::Utf8FromPath(file));
  if (!digest.has_value()) return std::nullopt;
  return base::crypto::ToHex(*digest);
}

#ifdef _WIN32
// The install lock, taken by the helper itself where a lock cannot be handed
// on to it (Windows, where a lock belongs to one handle): once the old
// process has let go of it, so that the new program leaves ".old" alone
// while this helper watches its start. Nothing when it stays taken for the
// rename limit.
std::optional<base::fs::FileLock> TakeInstallLock(const HelperOptions& options, HelperLog& log) {
  base::Result<stdfs::path> data = options.data_dir();
  if (!data.has_value()) return std::nullopt;
  const Clock::time_point start = Clock::now();
  for (;;) {
    base::Result<std::optional<base::fs::FileLock>> lock =
        base::fs::FileLock::TryAcquire(UpdateLockPath(*data));
    if (lock.has_value() && lock->has_value()) return std::move(lock).value();
    if (!lock.has_value() || Clock::now() - start >= options.rename_limit) {
      log.Print("warning: the install lock could not be taken, proceeding anyway");
      return std::nullopt;
    }
    std::this_thread::sleep_for(options.rename_interval);
  }
}
#endif

}  // namespace

HelperLog::HelperLog(const HelperOptions& options) : err_(options.stderr_stream) {
  if (!options.data_dir) return;
  base::Result<stdfs::path> data = options.data_dir();
  if (!data.has_value()) return;
  stdfs::path dir = *data / "logs";
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return;
  base::Result<base::fs::ScopedFd> fd =
      base::fs::OpenForWriting(dir / "update.log", {.how = base::fs::CreateMode::kAppend});
  if (!fd.has_value()) return;
  file_fd_ = std::move(fd).value();
}

HelperLog::~HelperLog() = default;

void HelperLog::Print(std::string_view message) {
  if (file_fd_.valid()) {
    std::string line =
        base::text::FormatRfc3339Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now())) +
        " " + std::string(message) + "\n";
    (void)base::fs::WriteAll(file_fd_.get(), line);  // the log never stops the helper
  }
  if (err_ != nullptr) {
    std::string line = "update-helper: " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
  }
}

base::Status RenameWithRetry(const stdfs::path& from, const stdfs::path& to,
                             const HelperOptions& options_in) {
  const HelperOptions options = WithDefaults(options_in);
  const Clock::time_point start = Clock::now();
  for (;;) {
    base::Status st = options.rename(from, to);
    if (st.has_value()) return st;
    if (Clock::now() - start >= options.rename_limit) return st;
    std::this_thread::sleep_for(options.rename_interval);
  }
}

base::Status CopyFileMode(const stdfs::path& from, const stdfs::path& to, unsigned mode) {
  ASSIGN_OR_RETURN(base::fs::ScopedFd in, base::fs::OpenForReading(from));
  ASSIGN_OR_RETURN(base::fs::ScopedFd out,
                   base::fs::OpenForWriting(
                       to, {.how = base::fs::CreateMode::kNew, .mode = static_cast<mode_t>(mode)}));
  if (base::Status st = base::fs::CopyAll(in.get(), out.get()); !st.has_value()) {
    return base::Fail(base::fs::CopyPathError(st.error(), from, to));
  }
  return base::fs::CloseWritten(std::move(out), to);
}

namespace {

// `error` with the reason the previous version is not back in place.
base::Error NotPutBack(const base::Error& error, const base::Error& cause, HelperLog& log) {
  log.Print(fmt::format("the previous version could not be put back: {}", cause.message()));
  return base::Error(fmt::format("{}; the previous version could not be put back ({})",
                                 error.message(), cause.message()));
}

// Puts the previous version back under the target's name, retried as every
// rename of the swap is: a scanner may hold a file that was just written or
// renamed. A file at the target's name is replaced.
base::Error PutPreviousBack(const stdfs::path& old, const stdfs::path& target, base::Error error,
                            HelperLog& log, const HelperOptions& options) {
  base::Status back = RenameWithRetry(old, target, options);
  if (back.has_value()) return error;
  return NotPutBack(error, back.error(), log);
}

}  // namespace

base::Status ApplyBinary(const stdfs::path& package, const stdfs::path& target,
                         std::string_view sha256, HelperLog& log, const HelperOptions& options_in) {
  const HelperOptions options = WithDefaults(options_in);
  std::error_code ec;
  if (!stdfs::exists(package, ec) || stdfs::is_directory(package, ec)) {
    return base::Fail(fmt::format("artifact {} is missing", base::fs::Utf8FromPath(package)));
  }
  const stdfs::path staged = WithSuffix(target, ".new");
  const stdfs::path old = WithSuffix(target, ".old");
  stdfs::remove(staged, ec);
  stdfs::remove(old, ec);
  RETURN_IF_ERROR(CopyFileMode(package, staged, 0755), "stage artifact");
  if (base::Status st = RenameWithRetry(target, old, options); !st.has_value()) {
    stdfs::remove(staged, ec);
    return base::Fail(base::Error::Wrap("move current binary aside", std::move(st).error()));
  }
  // The staged copy is what goes into place: its digest is checked last.
  if (base::Status st = CheckDigest(staged, sha256); !st.has_value()) {
    stdfs::remove(staged, ec);
    return base::Fail(PutPreviousBack(old, target, std::move(st).error(), log, options));
  }
  if (base::Status st = RenameWithRetry(staged, target, options); !st.has_value()) {
    base::Error error = base::Error::Wrap("install new binary", std::move(st).error());
    error = PutPreviousBack(old, target, std::move(error), log, options);
    stdfs::remove(staged, ec);  // may still be held: the next start removes it
    return base::Fail(std::move(error));
  }
  // ".old" stays until the new program has really started: the program
  // leaves it alone while this helper holds the install lock.
  if (base::Status st = options.launch(target); !st.has_value()) {
    base::Error error = base::Error::Wrap("relaunch", std::move(st).error());
    if (!stdfs::exists(old, ec)) {
      return base::Fail(base::Error(
          error.message() + "; the new version stays installed (the previous one is gone)"));
    }
    // The rename replaces the new file: the target's name never stands empty.
    return base::Fail(PutPreviousBack(old, target, std::move(error), log, options));
  }
  log.Print(fmt::format("binary replaced, relaunched: {}", base::fs::Utf8FromPath(target)));
  stdfs::remove(old, ec);  // still in use on some systems: the next start removes it
  return base::Ok();
}

base::Status OpenBundleWithRetry(const stdfs::path& bundle, HelperLog& log,
                                 const HelperOptions& options_in) {
  const HelperOptions options = WithDefaults(options_in);
  base::Status last = base::Ok();
  for (int attempt = 1; attempt <= options.bundle_attempts; ++attempt) {
    last = options.open_bundle(bundle);
    if (last.has_value()) return last;
    log.Print(fmt::format("open attempt {} failed: {}", attempt, last.error().message()));
    if (attempt < options.bundle_attempts) std::this_thread::sleep_for(options.bundle_pause);
  }
  return last;
}

base::Result<stdfs::path> ApplyAppBundle(const stdfs::path& package, const stdfs::path& target,
                                         std::string_view sha256, HelperLog& log,
                                         const HelperOptions& options_in) {
  const HelperOptions options = WithDefaults(options_in);
  const stdfs::path unpack = target.parent_path() / ".zendro-update-unpack";
  const stdfs::path staged = WithSuffix(target, ".new");
  const stdfs::path old = WithSuffix(target, ".old");
  RemoveAllQuietly(unpack);
  RemoveAllQuietly(staged);
  RemoveAllQuietly(old);
  RETURN_IF_ERROR(CheckDigest(package, sha256));
  if (base::Status st = Unzip(package, unpack, options.unzip_limits); !st.has_value()) {
    RemoveAllQuietly(unpack);
    return base::Fail(base::Error::Wrap("unzip", std::move(st).error()));
  }
  std::error_code ec;
  std::vector<stdfs::directory_entry> entries;
  for (auto it = stdfs::directory_iterator(unpack, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    RemoveAllQuietly(unpack);
    return base::Fail(base::Error::Wrap("read unpacked dir", base::Error(ec.message())));
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::optional<stdfs::path> bundle;
  for (const auto& e : entries) {
    if (e.is_directory(ec) && !e.is_symlink(ec) &&
        EndsWithFold(base::fs::Utf8FromPath(e.path().filename()), ".app")) {
      bundle = e.path();
      break;
    }
  }
  if (!bundle) {
    RemoveAllQuietly(unpack);
    return base::Fail("zip does not contain an .app bundle");
  }
  const stdfs::path exe = *bundle / "Contents" / "MacOS" / "velmora";
  if (!stdfs::is_regular_file(stdfs::symlink_status(exe, ec)) || stdfs::file_size(exe, ec) == 0) {
    RemoveAllQuietly(unpack);
    return base::Fail("bundle is missing Contents/MacOS/velmora");
  }
  base::Status st = RenameWithRetry(*bundle, staged, options);
  RemoveAllQuietly(unpack);
  if (!st.has_value()) return base::Fail(base::Error::Wrap("stage bundle", std::move(st).error()));
  if (base::Status moved = RenameWithRetry(target, old, options); !moved.has_value()) {
    RemoveAllQuietly(staged);
    return base::Fail(base::Error::Wrap("move current bundle aside", std::move(moved).error()));
  }
  if (base::Status placed = RenameWithRetry(staged, target, options); !placed.has_value()) {
    base::Error error = base::Error::Wrap("install new bundle", std::move(placed).error());
    error = PutPreviousBack(old, target, std::move(error), log, options);
    RemoveAllQuietly(staged);
    return base::Fail(std::move(error));
  }
  options.clear_quarantine(target);
  if (base::Status opened = OpenBundleWithRetry(target, log, options); !opened.has_value()) {
    base::Error error = base::Error::Wrap("relaunch bundle", std::move(opened).error());
    // A folder replaces no folder: the new bundle steps aside first, so the
    // target's name is empty only between two renames.
    if (stdfs::exists(old, ec)) {
      if (base::Status aside = RenameWithRetry(target, staged, options); !aside.has_value()) {
        error = NotPutBack(error, aside.error(), log);
      } else if (base::Status back = RenameWithRetry(old, target, options); !back.has_value()) {
        error = NotPutBack(error, back.error(), log);
        (void)RenameWithRetry(staged, target, options);  // the new one rather than none
      } else {
        RemoveAllQuietly(staged);
      }
    }
    return base::Fail(std::move(error));
  }
  log.Print(fmt::format("bundle replaced, relaunched: {}", base::fs::Utf8FromPath(target)));
  return old;
}

int RunUpdateHelper(const std::vector<std::string>& args, HelperOptions options_in) {
  const HelperOptions options = WithDefaults(std::move(options_in));
  HelperLog log(options);
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--apply-update" || a.starts_with("--apply-update=")) continue;
    rest.push_back(a);
  }
  base::Result<HelperArgs> parsed = ParseHelperArgs(rest);
  if (!parsed.has_value()) {
    log.Print(fmt::format("bad args: {}", parsed.error().message()));
    return 2;
  }
  const HelperArgs& a = *parsed;
  if (a.pkg.empty() || a.target.empty() || a.sha256.empty()) {
    log.Print("missing --pkg/--target/--sha256");
    return 2;
  }
  log.Print(fmt::format("start pkg={} target={} pid={} from={} to={}", a.pkg, a.target, a.pid,
                        a.from, a.to));
  std::optional<stdfs::path> status_path;
  if (auto data = options.data_dir(); data.has_value()) {
    status_path = *data / "updates" / "apply-status.json";
  }
  auto write_status = [&](UpdateApplyResult r) {
    if (status_path) WriteUpdateApplyStatus(*status_path, std::move(r));
  };
  write_status(
      {.status = "installing", .from = a.from, .to = a.to, .target = a.target, .at = NowUtc()});

  if (a.pid > 0) {
    if (WaitForProcessExit(static_cast<int>(a.pid), options.wait_for_exit)) {
      log.Print(fmt::format("pid {} exited", a.pid));
    } else {
      log.Print(fmt::format("warning: pid {} still alive after {}s, proceeding anyway", a.pid,
                            options.wait_for_exit.count() / 1000));
    }
  }

#ifdef _WIN32
  std::optional<base::fs::FileLock> install_lock = TakeInstallLock(options, log);
#endif
  // The paths as UTF-8, in the form the system's calls take also past
  // MAX_PATH on Windows.
  const stdfs::path package = base::fs::SystemPathFromUtf8(a.pkg);
  const stdfs::path target = base::fs::SystemPathFromUtf8(a.target);
  std::string backup;
  base::Status result = base::Ok();
  // The program's digest before the swap: should the previous version have
  // to be started from its ".old" side, that is how it is known.
  std::optional<std::string> previous;
  const bool bundle = EndsWithFold(a.target, ".app");
  if (bundle) {
    base::Result<stdfs::path> r = ApplyAppBundle(package, target, a.sha256, log, options);
    if (r.has_value()) {
      backup = r->string();
    } else {
      result = base::Fail(std::move(r).error());
    }
  } else {
    previous = DigestHexOf(target);
    result = ApplyBinary(package, target, a.sha256, log, options);
  }
  // The download has served: installed, or refused and rolled back.
  RemoveDownload(package);
  if (!result.has_value()) {
    // The status names the version that is on disk now: a new program that
    // could not be put back stays installed.
    bool new_on_disk = !bundle && CheckDigest(target, a.sha256).has_value();
    write_status({.status = "failed",
                  .from = a.from,
                  .to = a.to,
                  .target = a.target,
                  .error = result.error().message(),
                  .at = NowUtc(),
                  .current = new_on_disk ? a.to : a.from});
    log.Print(fmt::format("FAILED: {}", result.error().message()));
    // The status is written first: the program started here reads it and
    // tells the user that the update failed.
    StartWhatIsInPlace(target, bundle, new_on_disk, previous, log, options);
    return 1;
  }
  write_status({.status = "installed",
                .from = a.from,
                .to = a.to,
                .target = a.target,
                .backup = backup,
                .at = NowUtc(),
                .current = a.to});
  log.Print("done");
  return 0;
}

void CleanupUpdateLeftovers(const PathFunc& current_executable, const stdfs::path& temp_dir,
                            const PathFunc& data_dir) {
  base::Result<stdfs::path> exe = current_executable();
  if (!exe.has_value()) return;
  std::error_code ec;
  base::Result<stdfs::path> data = data_dir ? data_dir() : desktop::paths::DataDir();
  // A previous version started from its ".old" side takes its name back
  // first, also while the helper that started it still holds the install
  // lock: that helper has finished with the names.
  if (data.has_value()) (void)RestoreOwnName(*exe, *data);
  // While a helper holds the install lock it is still watching this start:
  // ".old" is its way back should this program fail, and it removes the
  // side files itself.
  base::Result<std::optional<base::fs::FileLock>> install_lock =
      data.has_value() ? base::fs::FileLock::TryAcquire(UpdateLockPath(*data))
                       : base::Fail(std::move(data).error());
  if (install_lock.has_value() && !install_lock->has_value()) return;
  // The sides are those of the name the program is installed under, not of
  // the ".old" side it may run from.
  stdfs::path target = InstalledPathOf(*exe);
  if (stdfs::path resolved = stdfs::canonical(target, ec); !ec) target = resolved;
#if defined(__APPLE__)
  if (size_t at = target.string().rfind(".app/Contents/MacOS/"); at != std::string::npos) {
    target = target.string().substr(0, at + 4);
  }
#endif
  const stdfs::path old = WithSuffix(target, ".old");
  if (!IsInside(*exe, old)) RemoveAllQuietly(old);
  RemoveAllQuietly(WithSuffix(target, ".new"));

  // Helper folders of earlier updates: ours alone, never through a link.
  stdfs::path temp = temp_dir.empty() ? stdfs::temp_directory_path(ec) : temp_dir;
  if (ec) return;
  for (auto it = stdfs::directory_iterator(temp, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    const stdfs::path& p = it->path();
    if (!base::fs::Utf8FromPath(p.filename()).starts_with(kHelperFolderPrefix)) continue;
    if (!base::fs::IsOwnFolder(p)) continue;
    if (IsInside(*exe, p)) continue;
    RemoveAllQuietly(p);
  }
}

}  // namespace desktop::update
