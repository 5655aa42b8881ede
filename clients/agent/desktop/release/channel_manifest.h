// A release's channel manifest ("latest.json" beside its assets on the
// download server), made from the release history built into the program and
// the asset file itself, in the form the update check reads.
#ifndef CLIENTS_AGENT_DESKTOP_RELEASE_CHANNEL_MANIFEST_H_
#define CLIENTS_AGENT_DESKTOP_RELEASE_CHANNEL_MANIFEST_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/releases/releases.h"
#include "clients/agent/desktop/services/app/update/manifest.h"

namespace desktop::release {

// One platform's program as the download server serves it.
struct ChannelAsset {
  std::string platform_key;  // "linux-amd64", "windows-amd64"
  std::string url;           // where the download server serves `file`
  std::filesystem::path file;
};

struct ChannelRelease {
  std::string version;       // "vX.Y.Z"
  std::string channel;       // "release" or "dev"
  std::string published_at;  // RFC 3339
  std::vector<ChannelAsset> assets;
};

// The changes of `version` as the update dialog shows them: one line "- ..."
// per change in Chinese, a blank line, then the same in English. A version
// the history does not list fails: a release goes out with its notes.
base::Result<std::string> ReleaseNotes(const releases::History& history, std::string_view version);

// The manifest offering each of `release.assets` for its platform: its size
// and lower-case SHA-256 are those of its file. A platform named twice fails.
base::Result<update::UpdateManifest> ChannelManifest(const releases::History& history,
                                                     const ChannelRelease& release);

}  // namespace desktop::release

#endif  // CLIENTS_AGENT_DESKTOP_RELEASE_CHANNEL_MANIFEST_H_
