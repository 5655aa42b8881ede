// What a build knows about itself: the version stamps fixed when it was built
// and the platform it runs on. A blank version or "dev-build" marks a build
// outside automatic updates.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STAMPS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STAMPS_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::update {

struct BuildStamps {
  std::string version;
  std::string commit;
  std::string date;           // RFC 3339
  std::string channel;        // "release" or "dev"; anything else counts as "release"
  std::string manifest_base;  // empty: the download server's default base

  // The stamps compiled into this program (CMake cache variables).
  static BuildStamps FromBuild();
};

// The download server's default manifest base, a build setting.
std::string DefaultManifestBase();

// Where the distribution package installs the program (a build setting: the
// install prefix's program folder). A copy there belongs to the package
// manager, which also updates it.
std::filesystem::path PackagedExecutable();

// True for a blank version or "dev-build".
bool IsUnstampedVersion(std::string_view version);

// The channel stamp trimmed and lower-cased when it is "dev" or "release",
// else "release".
std::string ChannelOf(const BuildStamps& stamps);

// The manifest base (or the default), trailing "/" removed, then
// "/<channel>/latest.json".
std::string ManifestUrlOf(const BuildStamps& stamps);

// "linux-amd64", "windows-amd64", "macos-universal", ... for the running build.
std::string PlatformKey();
std::string OsName();
std::string ArchName();

// The downloaded file's name for a platform key.
std::string AssetFileName(std::string_view platform_key);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_STAMPS_H_
