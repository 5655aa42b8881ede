#include "clients/agent/desktop/services/app/update/updater.h"

#include <fmt/format.h>

#include <charconv>
#include <thread>

#include "base/crypto/sha256.h"
#include "base/fs/file_lock.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "base/json/writer.h"
#include "base/text/ascii.h"
#include "base/text/rfc3339.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"
#include "clients/agent/desktop/services/app/update/helper.h"
#include "clients/agent/desktop/services/app/update/version.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::steady_clock;

constexpr size_t kDownloadChunk = 128 * 1024;
constexpr std::string_view kUnstampedNote = "这个构建没有版本戳（本地编译），不参与自动更新";

// What a packaged install says instead of offering its own update.
std::string PackagedNote(const std::string& latest, const std::string& notes) {
  std::string note = fmt::format(
      "新版本 {} 已发布。这份程序由软件包管理器安装，请安装新的软件包来更新"
      "（下载 zendro-agent_{}_amd64.deb 后执行 sudo apt install ./zendro-agent_{}_amd64.deb）。",
      latest, NormalizeVersion(latest), NormalizeVersion(latest));
  if (!base::text::TrimSpace(notes).empty()) note += "\n\n" + notes;
  return note;
}

base::text::Time ToTime(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
}

}  // namespace

base::json::Value UpdateInfo::ToJson() const {
  return base::json::Value::MakeObject({{"currentVersion", current_version},
                                        {"latestVersion", latest_version},
                                        {"hasUpdate", has_update},
                                        {"notes", notes},
                                        {"publishedAt", published_at},
                                        {"assetKey", asset_key},
                                        {"downloadUrl", download_url},
                                        {"downloadSize", download_size},
                                        {"fromCache", from_cache},
                                        {"checkedAt", checked_at}});
}

base::json::Value VersionInfo::ToJson() const {
  return base::json::Value::MakeObject({{"version", version},
                                        {"commit", commit},
                                        {"date", date},
                                        {"channel", channel},
                                        {"os", os},
                                        {"arch", arch},
                                        {"manifest", manifest},
                                        {"executable", executable},
                                        {"packaged", packaged}});
}

base::json::Value UpdateProgress::ToJson() const {
  return base::json::Value::MakeObject({{"phase", phase},
                                        {"received", received},
                                        {"total", total},
                                        {"percent", percent},
                                        {"err", err}});
}

base::Result<stdfs::path> SystemExecutablePath() { return InstalledExecutable(); }

std::string VersionFolderName(std::string_view version) {
  std::string out(version);
  for (char& c : out) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
    if (!keep) c = '-';
  }
  return out;
}

bool IsTranslocated(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p.find("/AppTranslocation/") != std::string::npos;
}

base::Status ProbeWritable(const stdfs::path& folder) {
  ASSIGN_OR_RETURN(stdfs::path probe, base::fs::CreateUniqueFile(folder, ".zendro-write-probe-"));
  std::error_code ec;
  if (!stdfs::remove(probe, ec)) {
    return base::Fail(base::fs::PathError("remove", probe, base::fs::ErrnoOfCode(ec)));
  }
  return base::Ok();
}

#if defined(__APPLE__)
std::string MoveElsewhereAdvice() {
  return "move the app somewhere you own (e.g. /Applications) and retry";
}
std::string MoveElsewhereAdviceZh() { return "把 app 拖进「应用程序」后再更新"; }
#else
namespace {
// The folder of the user's own where a program can always be written.
#if defined(_WIN32)
constexpr std::string_view kOwnFolder = "your user folder";
constexpr std::string_view kOwnFolderZh = "用户文件夹";
#else
constexpr std::string_view kOwnFolder = "your home folder";
constexpr std::string_view kOwnFolderZh = "主目录";
#endif
}  // namespace
std::string MoveElsewhereAdvice() {
  return fmt::format("move the program to a folder you can write to (e.g. one inside {}) and retry",
                     kOwnFolder);
}
std::string MoveElsewhereAdviceZh() {
  return fmt::format("把程序移到你能写入的文件夹（例如{}里的一个文件夹）后再更新", kOwnFolderZh);
}
#endif

base::Status PreflightUpdateTarget(const stdfs::path& target, const stdfs::path& package) {
  std::error_code ec;
  auto st = stdfs::status(package, ec);
  if (ec || !stdfs::is_regular_file(st) || stdfs::file_size(package, ec) == 0 || ec) {
    return base::Fail("update: the downloaded artifact is missing or empty — download it again");
  }
  if (IsTranslocated(base::fs::Utf8FromPath(target))) {
    return base::Fail(
        "update: the app is running from a macOS read-only translocation path (it was opened "
        "straight from Downloads). Move velmora.app into 应用程序 (/Applications), open it there, "
        "and update again");
  }
  stdfs::path folder = target.parent_path();
  if (base::Status probe = ProbeWritable(folder); !probe.has_value()) {
    return base::Fail(fmt::format("update: {} is not writable ({}) — {}",
                                  base::fs::Utf8FromPath(folder), probe.error().message(),
                                  MoveElsewhereAdvice()));
  }
  return base::Ok();
}

Updater::Updater(Options options) : options_(std::move(options)) {
  if (!options_.data_dir) options_.data_dir = [] { return desktop::paths::DataDir(); };
  if (!options_.current_executable) options_.current_executable = SystemExecutablePath;
  if (!options_.start_helper) options_.start_helper = StartDetached;
}

std::string Updater::NowLocal() const {
  return base::text::FormatRfc3339Local(ToTime(options_.wall_now()));
}

stdfs::path Updater::UpdateStatePath() {
  base::Result<stdfs::path> dir = options_.data_dir();
  return dir.has_value() ? *dir / "update.json" : stdfs::path("update.json");
}

base::Result<stdfs::path> Updater::UpdateApplyStatusPath() {
  ASSIGN_OR_RETURN(stdfs::path dir, options_.data_dir());
  return dir / "updates" / "apply-status.json";
}

base::Result<stdfs::path> Updater::UpdateDownloadDir(std::string_view version) {
  ASSIGN_OR_RETURN(stdfs::path dir, options_.data_dir());
  return dir / "updates" / VersionFolderName(version);
}

base::Result<stdfs::path> Updater::UpdateTargetPath() {
  ASSIGN_OR_RETURN(stdfs::path exe, options_.current_executable());
  std::error_code ec;
  stdfs::path resolved = stdfs::canonical(exe, ec);
  if (!ec) exe = resolved;
#if defined(__APPLE__)
  // The bundle is what gets replaced: ".../Name.app/Contents/MacOS/exe".
  std::string s = base::fs::Utf8FromPath(exe);
  if (size_t at = s.rfind(".app/Contents/MacOS/"); at != std::string::npos) {
    return base::fs::PathFromUtf8(s.substr(0, at + 4));
  }
#endif
  return exe;
}

std::optional<UpdateManifest> Updater::SessionManifest() {
  std::lock_guard<std::mutex> lock(cache_mu_);
  if (!cached_ || options_.steady_now() - cached_at_ > options_.session_cache_ttl)
    return std::nullopt;
  return cached_;
}

void Updater::RememberSessionManifest(const UpdateManifest& manifest) {
  std::lock_guard<std::mutex> lock(cache_mu_);
  cached_ = manifest;
  cached_at_ = options_.steady_now();
}

base::Result<UpdateInfo> Updater::CheckForUpdate(bool force) {
  ASSIGN_OR_RETURN(Checked checked, Check(force));
  return checked.info;
}

base::Result<Updater::Checked> Updater::Check(bool force) {
  const BuildStamps& stamps = options_.stamps;
  if (IsUnstampedVersion(stamps.version)) {
    Checked c;
    c.info.current_version = stamps.version;
    c.info.notes = std::string(kUnstampedNote);
    c.info.checked_at = NowLocal();
    return c;
  }
  const stdfs::path state_path = UpdateStatePath();
  UpdateState state = LoadUpdateState(state_path);
  const auto now = options_.wall_now();
  const std::string channel = ChannelOf(stamps);
  if (!state.channel.empty() && !base::text::EqualFoldAscii(state.channel, channel)) state = {};

  std::optional<UpdateManifest> manifest;
  bool from_cache = false;
  if (!force) {
    manifest = SessionManifest();
    from_cache = manifest.has_value();
  }
  if (!manifest) {
    base::Result<UpdateManifest> fetched =
        FetchUpdateManifest(ManifestUrlOf(stamps), options_.manifest_timeout, options_.proxy);
    if (!fetched.has_value()) {
      if (force || !state.manifest) return base::Fail(std::move(fetched).error());
      manifest = state.manifest;
      from_cache = true;
    } else {
      manifest = std::move(fetched).value();
      RememberSessionManifest(*manifest);
      UpdateState next;
      next.channel = channel;
      next.last_check =
          std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
      next.skipped_version = state.skipped_version;
      next.manifest = manifest;
      SaveUpdateState(state_path, next);
    }
  }

  Checked c;
  UpdateInfo& info = c.info;
  info.current_version = stamps.version;
  info.latest_version = manifest->version;
  info.notes = manifest->notes;
  info.published_at = manifest->published_at;
  info.from_cache = from_cache;
  info.checked_at = base::text::FormatRfc3339Local(ToTime(now));
  info.asset_key = options_.platform_key;
  bool has_asset = false;
  if (auto it = manifest->assets.find(info.asset_key); it != manifest->assets.end()) {
    info.download_url = it->second.url;
    info.download_size = it->second.size;
    has_asset = !base::text::TrimSpace(it->second.url).empty();
  }
  const std::string latest = NormalizeVersion(manifest->version);
  bool newer = CompareVersions(latest, NormalizeVersion(stamps.version)) > 0;
  bool skipped = !force && !state.skipped_version.empty() &&
                 CompareVersions(latest, NormalizeVersion(state.skipped_version)) <= 0;
  info.has_update = newer && has_asset && !skipped;
  if (newer && IsPackaged()) {
    info.has_update = false;
    info.notes = PackagedNote(manifest->version, manifest->notes);
  }
  c.manifest = std::move(manifest);
  return c;
}

base::Status Updater::DismissUpdate(std::string_view version) {
  const stdfs::path path = UpdateStatePath();
  UpdateState state = LoadUpdateState(path);
  state.skipped_version = std::string(base::text::TrimSpace(version));
  SaveUpdateState(path, state);
  return base::Ok();
}

VersionInfo Updater::GetVersionInfo() {
  VersionInfo v;
  v.version = options_.stamps.version;
  v.commit = options_.stamps.commit;
  v.date = options_.stamps.date;
  v.channel = ChannelOf(options_.stamps);
  v.os = OsName();
  v.arch = ArchName();
  v.manifest = ManifestUrlOf(options_.stamps);
  if (auto exe = options_.current_executable(); exe.has_value()) {
    v.executable = base::fs::Utf8FromPath(*exe);
  }
  v.packaged = IsPackaged();
  return v;
}

bool Updater::IsPackaged() {
  if (options_.packaged_executable.empty()) return false;
  base::Result<stdfs::path> target = UpdateTargetPath();
  if (!target.has_value()) return false;
  std::error_code ec;
  stdfs::path packaged = stdfs::weakly_canonical(options_.packaged_executable, ec);
  if (ec) packaged = options_.packaged_executable;
  return target->lexically_normal() == packaged.lexically_normal();
}

void Updater::Emit(const UpdateProgress& progress) {
  if (options_.host.emit) {
    // The page learns of a lost event from the next one; nothing to do here.
    (void)options_.host.emit(kProgressEvent, base::json::Write(progress.ToJson()));
  }
}

stdfs::path UpdateLockPath(const stdfs::path& data_dir) {
  return data_dir / "updates" / "install.lock";
}

base::Status Updater::ApplyUpdate() {
  {
    std::lock_guard<std::mutex> lock(apply_mu_);
    if (applying_) return base::Fail("update: already in progress");
    applying_ = true;
  }
  base::Status result = [this]() -> base::Status {
    // Another process (the command line beside the window, or its helper
    // still installing) may be updating the same install.
    ASSIGN_OR_RETURN(stdfs::path data, options_.data_dir(), "update: data folder");
    std::error_code ec;
    stdfs::create_directories(data / "updates", ec);
    ASSIGN_OR_RETURN(std::optional<base::fs::FileLock> install_lock,
                     base::fs::FileLock::TryAcquire(UpdateLockPath(data)), "update");
    if (!install_lock) return base::Fail("update: already in progress");
    return RunApply(install_lock->native_handle());
  }();
  std::lock_guard<std::mutex> lock(apply_mu_);
  applying_ = false;
  return result;
}

base::Status Updater::RunApply(intptr_t install_lock) {
  auto fail = [this](base::Error error) -> base::Status {
    Emit({.phase = "error", .err = error.message()});
    return base::Fail(std::move(error));
  };
  base::Result<Checked> checked = Check(true);
  if (!checked.has_value()) return fail(std::move(checked).error());
  const UpdateInfo& info = checked->info;
  if (IsPackaged()) {
    base::Result<stdfs::path> target = UpdateTargetPath();
    return fail(base::Errorf(
        "update: this copy was installed by the package manager ({}); install the new package "
        "to update it",
        target.has_value() ? target->string() : ""));
  }
  if (!info.has_update || info.download_url.empty() || !checked->manifest) {
    return fail(base::Error("update: no update available for this platform"));
  }
  // The digest comes from the manifest this very check fetched, never from a
  // file another check may have rewritten meanwhile.
  const UpdateAsset& asset = checked->manifest->assets.at(info.asset_key);
  const std::string want = std::string(base::text::TrimSpace(asset.sha256));
  if (want.empty()) {
    return fail(base::Errorf("update: manifest has no checksum for {}", info.asset_key));
  }

  base::Result<stdfs::path> dir = UpdateDownloadDir(info.latest_version);
  if (!dir.has_value()) return fail(std::move(dir).error());
  std::error_code ec;
  stdfs::create_directories(*dir, ec);
  if (ec) return fail(base::fs::PathError("mkdir", *dir, ec.value()));
  // A folder of this update's own: no other update writes into the file
  // this one verifies and hands on.
  base::Result<stdfs::path> made_run_dir = base::fs::CreateUniqueFolder(*dir, "run-");
  if (!made_run_dir.has_value()) return fail(std::move(made_run_dir).error());
  const stdfs::path run_dir = *made_run_dir;
  const stdfs::path file = run_dir / AssetFileName(info.asset_key);
  auto drop_download = [&] {
    (void)base::fs::RemoveAll(run_dir);
    stdfs::remove(*dir, ec);  // only when empty
  };

  Emit({.phase = "download", .total = asset.size});
  if (base::Status st = DownloadUpdate(info, asset.size, file); !st.has_value()) {
    drop_download();
    return fail(std::move(st).error());
  }
  Emit({.phase = "verify", .received = asset.size, .total = asset.size, .percent = 100});
  base::Result<base::crypto::Sha256Digest> got =
      base::crypto::Sha256OfFile(base::fs::Utf8FromPath(file));
  if (!got.has_value()) {
    drop_download();
    return fail(std::move(got).error());
  }
  if (!base::crypto::DigestMatchesHex(*got, want)) {
    drop_download();
    return fail(base::Errorf("update: checksum mismatch (got {}, want {})",
                             base::crypto::ToHex(*got).substr(0, 12), want.substr(0, 12)));
  }
  Emit({.phase = "apply", .received = asset.size, .total = asset.size, .percent = 100});

  UpdateApplyResult status{
      .status = "installing", .from = options_.stamps.version, .to = info.latest_version};
  if (auto target = UpdateTargetPath(); target.has_value()) {
    status.target = base::fs::Utf8FromPath(*target);
  }
  base::Result<stdfs::path> status_path = UpdateApplyStatusPath();
  if (status_path.has_value()) WriteUpdateApplyStatus(*status_path, status);

  if (base::Status st = LaunchUpdateHelper(file, options_.stamps.version, info.latest_version,
                                           base::crypto::ToHex(*got), install_lock);
      !st.has_value()) {
    drop_download();
    status.status = "failed";
    status.error = st.error().message();
    status.at.clear();
    if (status_path.has_value()) WriteUpdateApplyStatus(*status_path, status);
    return fail(std::move(st).error());
  }
  Emit({.phase = "done", .percent = 100});
  return base::Ok();
}

base::Status Updater::DownloadUpdate(const UpdateInfo& info, int64_t manifest_size,
                                     const stdfs::path& path) {
  RETURN_IF_ERROR(CheckUpdateAddress(info.download_url));
  base::http::ClientOptions client_options =
      UpdateClientOptions(options_.download_timeout, options_.proxy);
  // The file is stored byte for byte as served: no content coding is asked
  // for, so the length and the digest are those of the file itself.
  client_options.decompress = false;
  base::http::Client client(std::move(client_options));
  ASSIGN_OR_RETURN(
      auto stream,
      client.Open(base::Context::Background(), base::http::Request::Get(info.download_url)),
      "update: download failed");
  base::http::ResponseStream& body = *stream;
  if (body.status() != 200) {
    return base::Fail(base::Errorf("update: download HTTP {}", body.status()));
  }

  int64_t total = manifest_size;
  std::string_view encoding = body.headers().GetOr("Content-Encoding", "identity");
  if (auto length = body.headers().Get("Content-Length");
      length && base::text::EqualFoldAscii(encoding, "identity")) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec == std::errc() && end == length->data() + length->size() && n > 0) total = n;
  }
  // Nothing past what the manifest announced is accepted.
  const int64_t cap = manifest_size > 0 ? manifest_size : options_.download_ceiling;

  base::Result<base::fs::ScopedFd> out =
      base::fs::OpenForWriting(path, {.how = base::fs::CreateMode::kNew, .mode = 0644});
  if (!out.has_value()) {
    return base::Fail(
        base::Error::Wrap(fmt::format("update: cannot create {}", base::fs::Utf8FromPath(path)),
                          std::move(out).error()));
  }
  auto percent_of = [&](int64_t received) -> int64_t {
    if (total <= 0) return 0;
    return std::min<int64_t>(100, received * 100 / total);
  };
  int64_t received = 0;
  auto last_event = options_.steady_now();
  for (;;) {
    ASSIGN_OR_RETURN(auto piece, body.Read(), "update: download interrupted");
    if (piece.kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
    if (piece.kind != base::http::ResponseStream::Piece::Kind::kData) continue;
    // What arrived is written in chunks of at most 128 KiB, each followed by
    // the progress check.
    for (std::string_view rest = piece.data; !rest.empty();) {
      std::string_view chunk = rest.substr(0, kDownloadChunk);
      rest.remove_prefix(chunk.size());
      received += static_cast<int64_t>(chunk.size());
      if (received > cap) {
        return base::Fail(
            base::Errorf("update: download is larger than the expected {} bytes", cap));
      }
      RETURN_IF_ERROR(base::fs::WriteAll(out->get(), chunk), "update: write failed");
      auto now = options_.steady_now();
      if (now - last_event > options_.progress_interval) {
        last_event = now;
        Emit({.phase = "download",
              .received = received,
              .total = total,
              .percent = percent_of(received)});
      }
    }
  }
  RETURN_IF_ERROR(base::fs::SyncFile(out->get(), path), "update: flush failed");
  Emit({.phase = "download", .received = received, .total = total, .percent = 100});
  return base::Ok();
}

base::Status Updater::LaunchUpdateHelper(const stdfs::path& package, const std::string& from,
                                         const std::string& to, const std::string& sha256,
                                         intptr_t install_lock) {
  ASSIGN_OR_RETURN(stdfs::path exe, options_.current_executable(),
                   "update: cannot locate own executable");
  ASSIGN_OR_RETURN(stdfs::path target, UpdateTargetPath(), "update: cannot locate install target");
  RETURN_IF_ERROR(PreflightUpdateTarget(target, package));

  // A private folder of our own: a shared, predictable one could belong to
  // another user who would then choose what we run.
  std::error_code ec;
  stdfs::path temp = options_.temp_dir.empty() ? stdfs::temp_directory_path(ec) : options_.temp_dir;
  ASSIGN_OR_RETURN(const stdfs::path helper_dir,
                   base::fs::CreateUniqueFolder(temp, kHelperFolderPrefix),
                   "update: cannot create helper dir");
#if defined(_WIN32)
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  stdfs::path helper = helper_dir / base::fs::PathFromUtf8("velmora-updater" + suffix);
  if (base::Status st = CopyFileMode(exe, helper, 0755); !st.has_value()) {
    auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(options_.wall_now().time_since_epoch())
            .count();
    helper = helper_dir / base::fs::PathFromUtf8(fmt::format("velmora-updater-{}{}", ns, suffix));
    RETURN_IF_ERROR(CopyFileMode(exe, helper, 0755), "update: cannot stage helper");
  }
  std::vector<std::string> args = {"--apply-update",
                                   "--pkg",
                                   base::fs::Utf8FromPath(package),
                                   "--target",
                                   base::fs::Utf8FromPath(target),
                                   "--pid",
                                   std::to_string(CurrentProcessId()),
                                   "--from",
                                   from,
                                   "--to",
                                   to,
                                   "--sha256",
                                   sha256};
  RETURN_IF_ERROR(options_.start_helper(helper, args, helper_dir, install_lock),
                  "update: cannot start helper");
  std::this_thread::sleep_for(options_.handover_pause);
  if (options_.host.quit) options_.host.quit();
  return base::Ok();
}

std::optional<UpdateApplyResult> Updater::GetLastUpdateResult() {
  base::Result<stdfs::path> path = UpdateApplyStatusPath();
  if (!path.has_value()) return std::nullopt;
  std::optional<UpdateApplyResult> r = ReadUpdateApplyStatus(*path);
  if (!r) return std::nullopt;
  const std::string& running = options_.stamps.version;
  r->current = running;
  if (r->status == "failed") {
    r->note = "上次更新失败：" + std::string(base::text::TrimSpace(r->error));
  } else if (r->status == "installing") {
    r->status = "interrupted";
    r->note = "上次更新在替换完成前中断，应用仍是 " + running + "。可以重新点一次「检查更新」。";
  } else if (r->status == "installed") {
    // "0.6.39" and "v0.6.39" name the same version.
    if (!r->to.empty() && running != "dev-build" &&
        NormalizeVersion(r->to) != NormalizeVersion(running)) {
      std::string backup = r->backup.empty() ? "" : fmt::format(" 旧版本备份仍在 {}。", r->backup);
      r->status = "not-applied";
      r->note = fmt::format(
          "更新已下载（{}），但当前运行的仍是 {}。{}请完全退出后重新打开应用再试；若仍无效，{}。",
          r->to, running, backup, MoveElsewhereAdviceZh());
    }
  }
  return r;
}

}  // namespace desktop::update
