#include "clients/agent/desktop/internal/config/config.h"

#include <fmt/core.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "base/fs/atomic_write.h"
#include "base/fs/directories.h"
#include "base/fs/file_lock.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/temporaries.h"
#include "base/fs/utf8_path.h"
#include "base/text/ascii.h"
#include "clients/agent/desktop/internal/config/codec.h"
#include "engine/catalog/catalog.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::config {
namespace {

namespace stdfs = std::filesystem;

constexpr char kOpenAIVendor[] = "openai";
constexpr char kCompatibleProvider[] = "openai_compatible";

// The file's bytes; an empty optional when there is no file.
base::Result<std::optional<std::string>> ReadFile(const stdfs::path& path) {
  base::Result<base::fs::ScopedFd> fd = base::fs::OpenForReading(path);
  if (!fd) {
    if (base::fs::ErrnoOf(fd.error()) == ENOENT) return std::optional<std::string>();
    return base::Fail(std::move(fd).error());
  }
  base::Result<std::string> bytes = base::fs::ReadAll(fd->get());
  if (!bytes)
    return base::Fail(base::fs::PathError("read", path, base::fs::ErrnoOf(bytes.error())));
  return std::optional<std::string>(std::move(*bytes));
}

base::Status MakeFolder(const stdfs::path& dir) {
  if (dir.empty()) return base::Ok();
  if (stdfs::path parent = dir.parent_path(); !parent.empty()) {
    RETURN_IF_ERROR(base::fs::CreateDirectories(parent, 0777));
  }
  // The folder holds the memory secret: owner-only when this program makes it.
  return base::fs::CreateDirectories(dir, 0700);
}

std::string Hex(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The migration reads the legacy keys in any letter case, so all of them go.
bool IsLegacyKey(std::string_view key) { return base::text::HasPrefixFoldAscii(key, "llm_"); }

// The lock file every writer of the settings file holds while it writes:
// other processes' writers included.
stdfs::path LockPath(const stdfs::path& path) {
  return path.parent_path() /
         base::fs::PathFromUtf8("." + base::fs::Utf8FromPath(path.filename()) + ".lock");
}

// Temporaries of writes cut short may hold the memory secret or keys.
// Removed under the lock every save holds, so no write in progress loses its
// file; loading writes nothing (not even the lock file) when there are none.
void RemoveLeftovers(const stdfs::path& path) {
  base::fs::TemporaryName name = base::fs::AtomicWriteTemporary(path);
  if (!base::fs::HasTemporaries(path.parent_path(), name)) return;
  base::Result<base::fs::FileLock> lock = base::fs::FileLock::Acquire(LockPath(path));
  // Loading still works in a folder that cannot be locked; the next save
  // removes them or fails.
  if (!lock) return;
  base::fs::RemoveTemporaries(path.parent_path(), name).IgnoreError();
}

// Held around every read-change-write of the file.
std::mutex& UpdateMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

Config Defaults() {
  std::string openai_base;
  if (std::optional<engine::catalog::Vendor> openai = engine::catalog::Lookup(kOpenAIVendor)) {
    openai_base = openai->base_url;
  }
  Config config;
  config.server_url = std::string(apipath::ProductionServerURL());
  config.mcp_auto = true;
  config.image_provider = kCompatibleProvider;
  config.image_model = "dall-e-3";
  config.image_base_url = openai_base;
  config.tts_provider = kCompatibleProvider;
  config.tts_model = "tts-1";
  config.tts_base_url = openai_base;
  return config;
}

stdfs::path FilePath(const Environment& env) {
  base::Result<stdfs::path> dir = env.data_dir();
  if (!dir) return stdfs::path("zendro-agent") / kFileName;
  return *dir / kFileName;
}

base::Result<Config> Load(const Environment& env) {
  stdfs::path path = FilePath(env);
  RemoveLeftovers(path);
  ASSIGN_OR_RETURN(std::optional<std::string> bytes, ReadFile(path), "failed to read config");
  if (!bytes.has_value()) return Defaults();

  ASSIGN_OR_RETURN(Config config, internal::Decode(*bytes), "failed to parse config");

  if (env.migrate_legacy) {
    base::Result<bool> migrated = env.migrate_legacy(*bytes);
    if (!migrated.has_value()) {
      env.warn(fmt::format("warning: LLM three-file migration failed: {}\n",
                           migrated.error().message()));
    } else if (*migrated) {
      std::vector<std::string> legacy;
      for (const auto& [key, value] : config.other_keys) {
        if (IsLegacyKey(key)) legacy.push_back(key);
      }
      for (const std::string& key : legacy) config.other_keys.Erase(key);
      if (base::Status saved = config.Save(env); !saved) {
        env.warn(fmt::format("warning: LLM migrated but config rewrite failed: {}\n",
                             saved.error().message()));
      }
    }
  }
  return config;
}

base::Result<Config> Update(const std::function<base::Status(Config&)>& change,
                            const Environment& env) {
  std::lock_guard lock(UpdateMutex());
  ASSIGN_OR_RETURN(Config config, Load(env));
  RETURN_IF_ERROR(change(config));
  RETURN_IF_ERROR(config.Save(env));
  return config;
}

base::Result<Config> Rewrite(
    const std::function<base::Status(const Config* stored, Config& next)>& change,
    const Environment& env) {
  std::lock_guard lock(UpdateMutex());
  base::Result<Config> stored = Load(env);
  Config next;
  RETURN_IF_ERROR(change(stored.has_value() ? &*stored : nullptr, next));
  RETURN_IF_ERROR(next.Save(env));
  return next;
}

base::Status Config::Save(const Environment& env) const {
  stdfs::path path = FilePath(env);
  RETURN_IF_ERROR(MakeFolder(path.parent_path()), "failed to create config dir");
  // Held until the rename, so that another process's cleanup never takes this
  // write's temporary; this write's cleanup likewise.
  ASSIGN_OR_RETURN(base::fs::FileLock lock, base::fs::FileLock::Acquire(LockPath(path)),
                   "failed to write config");
  RETURN_IF_ERROR(
      base::fs::RemoveTemporaries(path.parent_path(), base::fs::AtomicWriteTemporary(path)),
      "failed to write config");
  const Config* record = this;
  Config with_stored_secret;
  if (secret_key.empty()) {
    // Another copy may have stored the secret after this one was loaded.
    base::Result<std::optional<std::string>> current = ReadFile(path);
    if (current && current->has_value()) {
      std::string stored = internal::StoredSecret(**current);
      if (!stored.empty()) {
        with_stored_secret = *this;
        with_stored_secret.secret_key = std::move(stored);
        record = &with_stored_secret;
      }
    }
  }
  std::string bytes = internal::Encode(*record);
  RETURN_IF_ERROR(
      env.write_file ? env.write_file(path, bytes) : base::fs::WriteFileAtomic(path, bytes),
      "failed to write config");
  return base::Ok();
}

std::string Config::MemorySecret(const Environment& env) const {
  if (!secret_key.empty()) return secret_key;
  return env.get_env(kSecretKeyVariable).value_or("");
}

base::Status Config::EnsureSecretKey(const Environment& env) {
  if (!secret_key.empty()) return base::Ok();
  if (!env.get_env(kSecretKeyVariable).value_or("").empty()) return base::Ok();
  // A copy loaded before another one generated the secret must take that
  // secret, not make a second one: memory encrypted with the first would be lost.
  base::Result<std::optional<std::string>> current = ReadFile(FilePath(env));
  if (current && current->has_value()) {
    std::string stored = internal::StoredSecret(**current);
    if (!stored.empty()) {
      secret_key = std::move(stored);
      return base::Ok();
    }
  }
  std::array<unsigned char, 32> random{};
  RETURN_IF_ERROR(env.random_bytes(random), "generate secret");
  secret_key = Hex(random);
  base::Status saved = Save(env);
  if (!saved) secret_key.clear();
  return saved;
}

}  // namespace desktop::config
