#include "clients/agent/desktop/services/app/update/stamps.h"

#include "base/text/ascii.h"
#include "base/text/trim.h"

#ifndef ZK_BUILD_VERSION
#define ZK_BUILD_VERSION ""
#endif
#ifndef ZK_BUILD_COMMIT
#define ZK_BUILD_COMMIT ""
#endif
#ifndef ZK_BUILD_DATE
#define ZK_BUILD_DATE ""
#endif
#ifndef ZK_BUILD_CHANNEL
#define ZK_BUILD_CHANNEL "release"
#endif
#ifndef ZK_BUILD_MANIFEST_BASE
#define ZK_BUILD_MANIFEST_BASE ""
#endif
#ifndef ZK_UPDATE_DEFAULT_BASE
#define ZK_UPDATE_DEFAULT_BASE "https://downloads.zendro-agent.invalid/agent/desktop"
#endif

#ifndef ZK_PACKAGED_EXECUTABLE
#define ZK_PACKAGED_EXECUTABLE "/usr/bin/zendro-agent"
#endif

namespace desktop::update {

BuildStamps BuildStamps::FromBuild() {
  return BuildStamps{ZK_BUILD_VERSION, ZK_BUILD_COMMIT, ZK_BUILD_DATE, ZK_BUILD_CHANNEL,
                     ZK_BUILD_MANIFEST_BASE};
}

std::string DefaultManifestBase() { return ZK_UPDATE_DEFAULT_BASE; }

std::filesystem::path PackagedExecutable() { return ZK_PACKAGED_EXECUTABLE; }

bool IsUnstampedVersion(std::string_view version) {
  std::string_view v = base::text::TrimSpace(version);
  return v.empty() || v == "dev-build";
}

std::string ChannelOf(const BuildStamps& stamps) {
  std::string c = base::text::ToLowerAscii(base::text::TrimSpace(stamps.channel));
  return c == "dev" ? "dev" : "release";
}

std::string ManifestUrlOf(const BuildStamps& stamps) {
  std::string base(base::text::TrimSpace(stamps.manifest_base));
  if (base.empty()) base = DefaultManifestBase();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + ChannelOf(stamps) + "/latest.json";
}

std::string OsName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string ArchName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "unknown";
#endif
}

std::string PlatformKey() {
#if defined(__APPLE__)
  return "macos-universal";
#else
  return (OsName() == "windows" ? "windows-" : OsName() + "-") + ArchName();
#endif
}

std::string AssetFileName(std::string_view platform_key) {
  if (platform_key == "windows-amd64") return "zendro-agent-windows-amd64.exe";
  if (platform_key == "linux-amd64") return "zendro-agent-linux-amd64";
  if (platform_key == "macos-universal") return "zendro-agent-macos-universal.zip";
  return "zendro-agent-update.bin";
}

}  // namespace desktop::update
