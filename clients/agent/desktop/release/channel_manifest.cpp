#include "clients/agent/desktop/release/channel_manifest.h"

#include <fmt/format.h>

#include "base/crypto/sha256.h"
#include "clients/agent/desktop/services/app/update/version.h"

namespace desktop::release {

base::Result<std::string> ReleaseNotes(const releases::History& history, std::string_view version) {
  const std::string wanted = update::NormalizeVersion(version);
  for (const releases::Release& r : history.releases) {
    if (update::NormalizeVersion(r.version) != wanted) continue;
    std::string zh, en;
    for (const releases::Change& c : r.changes) {
      zh += "- " + c.zh + "\n";
      en += "- " + c.en + "\n";
    }
    std::string notes = zh + "\n" + en;
    notes.pop_back();  // no line feed after the last change
    return notes;
  }
  return base::Fail(fmt::format(
      "releases.json has no entry for {}: add the release's notes there before releasing it",
      version));
}

base::Result<update::UpdateManifest> ChannelManifest(const releases::History& history,
                                                     const ChannelRelease& release) {
  ASSIGN_OR_RETURN(std::string notes, ReleaseNotes(history, release.version));
  std::error_code ec;
  const auto size = std::filesystem::file_size(release.asset, ec);
  if (ec) return base::Fail(fmt::format("asset {}: {}", release.asset.string(), ec.message()));
  if (size == 0) return base::Fail(fmt::format("asset {} is empty", release.asset.string()));
  ASSIGN_OR_RETURN(base::crypto::Sha256Digest digest,
                   base::crypto::Sha256OfFile(release.asset.string()));
  update::UpdateManifest m;
  m.version = release.version;
  m.channel = release.channel;
  m.published_at = release.published_at;
  m.notes = std::move(notes);
  m.assets[release.platform_key] = update::UpdateAsset{
      .url = release.asset_url,
      .size = static_cast<int64_t>(size),
      .sha256 = base::crypto::ToHex(digest),
  };
  return m;
}

}  // namespace desktop::release
