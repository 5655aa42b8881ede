#include "clients/agent/desktop/release/channel_manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto/sha256.h"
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
  ChannelRelease Release(const std::string& bytes) {
    std::ofstream(asset(), std::ios::binary) << bytes;
    return ChannelRelease{.version = "v0.2.0",
                          .channel = "release",
                          .published_at = "2026-12-20T10:00:00Z",
                          .platform_key = "linux-amd64",
                          .asset_url = "https://dl.test/agent/desktop/release/a",
                          .asset = asset()};
  }
  std::filesystem::path asset() const { return tmp_.path() / "zendro-agent-linux-amd64"; }

  base::testing::ScopedTempDir tmp_{"channel"};
};

TEST_F(ChannelManifestTest, DescribesTheAssetAsTheUpdateCheckReadsIt) {
  std::string bytes =
      "\x7f"
      "ELF program bytes";
  auto made = ChannelManifest(TwoReleases(), Release(bytes));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  // Read back through the update check's own decoder.
  auto parsed = base::json::Parse(base::json::Write(made->ToJson()));
  ASSERT_TRUE(parsed.has_value());
  update::UpdateManifest m = update::UpdateManifest::FromJson(*parsed);
  EXPECT_EQ(m.version, "v0.2.0");
  EXPECT_EQ(m.channel, "release");
  EXPECT_EQ(m.published_at, "2026-12-20T10:00:00Z");
  EXPECT_EQ(m.notes, "- 更快\n- 修复崩溃\n\n- Faster\n- Fixes a crash");
  ASSERT_EQ(m.assets.size(), 1u);
  const update::UpdateAsset& a = m.assets.at("linux-amd64");
  EXPECT_EQ(a.url, "https://dl.test/agent/desktop/release/a");
  EXPECT_EQ(a.size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(a.sha256, base::crypto::Sha256Hex(bytes));
}

TEST_F(ChannelManifestTest, RefusesWhatCannotBeOffered) {
  auto empty = ChannelManifest(TwoReleases(), Release(""));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "asset " + asset().string() + " is empty");

  ChannelRelease missing = Release("x");
  missing.asset = tmp_.path() / "nothing";
  EXPECT_FALSE(ChannelManifest(TwoReleases(), missing).has_value());

  ChannelRelease unlisted = Release("x");
  unlisted.version = "v9.9.9";
  auto refused = ChannelManifest(TwoReleases(), unlisted);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("no entry for v9.9.9"), std::string::npos);
}

}  // namespace
}  // namespace desktop::release
