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

namespace {

base::Result<update::UpdateAsset> DescribeAsset(const ChannelAsset& asset) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(asset.file, ec);
  if (ec) return base::Fail(fmt::format("asset {}: {}", asset.file.string(), ec.message()));
  if (size == 0) return base::Fail(fmt::format("asset {} is empty", asset.file.string()));
  ASSIGN_OR_RETURN(base::crypto::Sha256Digest digest,
                   base::crypto::Sha256OfFile(asset.file.string()));
  return update::UpdateAsset{
      .url = asset.url,
      .size = static_cast<int64_t>(size),
      .sha256 = base::crypto::ToHex(digest),
  };
}

}  // namespace

base::Result<update::UpdateManifest> ChannelManifest(const releases::History& history,
                                                     const ChannelRelease& release) {
  ASSIGN_OR_RETURN(std::string notes, ReleaseNotes(history, release.version));
  if (release.assets.empty()) return base::Fail("a release needs at least one asset");
  update::UpdateManifest m;
  m.version = release.version;
  m.channel = release.channel;
  m.published_at = release.published_at;
  m.notes = std::move(notes);
  for (const ChannelAsset& asset : release.assets) {
    ASSIGN_OR_RETURN(update::UpdateAsset described, DescribeAsset(asset));
    if (!m.assets.emplace(asset.platform_key, std::move(described)).second)
      return base::Fail(fmt::format("platform {} is given twice", asset.platform_key));
  }
  return m;
}

}  // namespace desktop::release
