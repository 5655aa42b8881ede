#include "clients/agent/desktop/release/channel_manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto/sha256.h"
#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/temp_dir.h"

namespace desktop::release {
namespace {

releases::History TwoReleases() {
  return releases::History{{
      {"v0.2.0", "2026-12-20", {{"更快", "Faster"}, {"修复崩溃", "Fixes a crash"}}},
      {"v0.1.0", "2026-12-14", {{"第一版", "First release"}}},
  }};
}

TEST(ReleaseNotes, ChineseThenEnglishForTheVersionAsked) {
  struct Case {
    const char* version;
    const char* notes;
  } cases[] = {
      {"v0.2.0", "- 更快\n- 修复崩溃\n\n- Faster\n- Fixes a crash"},
      {"0.1.0", "- 第一版\n\n- First release"},
  };
  for (const Case& c : cases) {
    auto notes = ReleaseNotes(TwoReleases(), c.version);
    ASSERT_TRUE(notes.has_value()) << notes.error().message();
    EXPECT_EQ(*notes, c.notes) << c.version;
  }
  auto missing = ReleaseNotes(TwoReleases(), "v0.3.0");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "releases.json has no entry for v0.3.0: add the release's notes there before "
            "releasing it");
}

class ChannelManifestTest : public ::testing::Test {
 protected:
  // A file of `bytes` served for `platform`.
  ChannelAsset Asset(const std::string& platform, const std::string& bytes) {
    std::filesystem::path file = tmp_.path() / base::fs::PathFromUtf8("zendro-agent-" + platform);
    std::ofstream(file, std::ios::binary) << bytes;
    return ChannelAsset{.platform_key = platform,
                        .url = "https://dl.test/agent/desktop/release/" + platform,
                        .file = file};
  }
  ChannelRelease Release(std::vector<ChannelAsset> assets) {
    return ChannelRelease{.version = "v0.2.0",
                          .channel = "release",
                          .published_at = "2026-12-20T10:00:00Z",
                          .assets = std::move(assets)};
  }

  base::testing::ScopedTempDir tmp_{"channel"};
};

TEST_F(ChannelManifestTest, DescribesEveryAssetAsTheUpdateCheckReadsIt) {
  const std::string linux_bytes =
      "\x7f"
      "ELF program bytes";
  const std::string windows_bytes = "MZ program bytes, a few more of them";
  auto made = ChannelManifest(TwoReleases(), Release({Asset("linux-amd64", linux_bytes),
                                                      Asset("windows-amd64", windows_bytes)}));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  // Read back through the update check's own decoder.
  auto parsed = base::json::Parse(base::json::Write(made->ToJson()));
  ASSERT_TRUE(parsed.has_value());
  update::UpdateManifest m = update::UpdateManifest::FromJson(*parsed);
  EXPECT_EQ(m.version, "v0.2.0");
  EXPECT_EQ(m.channel, "release");
  EXPECT_EQ(m.published_at, "2026-12-20T10:00:00Z");
  EXPECT_EQ(m.notes, "- 更快\n- 修复崩溃\n\n- Faster\n- Fixes a crash");
  ASSERT_EQ(m.assets.size(), 2u);
  for (const auto& [platform, bytes] :
       {std::pair{"linux-amd64", linux_bytes}, std::pair{"windows-amd64", windows_bytes}}) {
    const update::UpdateAsset& a = m.assets.at(platform);
    EXPECT_EQ(a.url, std::string("https://dl.test/agent/desktop/release/") + platform);
    EXPECT_EQ(a.size, static_cast<int64_t>(bytes.size())) << platform;
    EXPECT_EQ(a.sha256, base::crypto::Sha256Hex(bytes)) << platform;
  }
}

TEST_F(ChannelManifestTest, RefusesWhatCannotBeOffered) {
  auto empty = ChannelManifest(TwoReleases(), Release({Asset("linux-amd64", "")}));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(),
            "asset " + (tmp_.path() / "zendro-agent-linux-amd64").string() + " is empty");

  ChannelAsset missing = Asset("linux-amd64", "x");
  missing.file = tmp_.path() / "nothing";
  EXPECT_FALSE(ChannelManifest(TwoReleases(), Release({missing})).has_value());

  // One good asset does not carry a release whose other asset is missing.
  EXPECT_FALSE(
      ChannelManifest(TwoReleases(), Release({Asset("windows-amd64", "MZ"), missing})).has_value());

  auto twice = ChannelManifest(TwoReleases(),
                               Release({Asset("linux-amd64", "a"), Asset("linux-amd64", "b")}));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message(), "platform linux-amd64 is given twice");

  EXPECT_FALSE(ChannelManifest(TwoReleases(), Release({})).has_value());

  ChannelRelease unlisted = Release({Asset("linux-amd64", "x")});
  unlisted.version = "v9.9.9";
  auto refused = ChannelManifest(TwoReleases(), unlisted);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("no entry for v9.9.9"), std::string::npos);
}

}  // namespace
}  // namespace desktop::release
