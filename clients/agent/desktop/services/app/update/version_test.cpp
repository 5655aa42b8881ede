#include "clients/agent/desktop/services/app/update/version.h"

#include <gtest/gtest.h>

#include "clients/agent/desktop/services/app/update/stamps.h"

namespace desktop::update {
namespace {

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2", "1.2.0", 0},
      {"0.6.10", "0.6.9", 1},
      {"0.6.38", "0.6.39", -1},
      {"0.6.39-beta", "0.6.39", 0},
      {"x.1", "0.1", 0},
      {"", "0", 0},
      {"1", "", 1},
      // Digit runs past 64 bits saturate instead of wrapping around to small numbers.
      {"99999999999999999999999999", "1", 1},
      {"1.99999999999999999999999999", "1.18446744073709551615", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(NormalizeVersion, TrimsAndDropsOneV) {
  EXPECT_EQ(NormalizeVersion("  v0.6.38 "), "0.6.38");
  EXPECT_EQ(NormalizeVersion("vv1"), "v1");
  EXPECT_EQ(NormalizeVersion("0.6.39"), "0.6.39");
}

TEST(Stamps, ChannelManifestAndPlatform) {
  BuildStamps s;
  s.channel = " DEV ";
  s.manifest_base = "https://dl.example.test/agent/desktop///";
  EXPECT_EQ(ChannelOf(s), "dev");
  EXPECT_EQ(ManifestUrlOf(s), "https://dl.example.test/agent/desktop/dev/latest.json");
  s.channel = "nightly";
  EXPECT_EQ(ChannelOf(s), "release");
  s.manifest_base = "";
  EXPECT_EQ(ManifestUrlOf(s), DefaultManifestBase() + "/release/latest.json");
  EXPECT_TRUE(IsUnstampedVersion("  "));
  EXPECT_TRUE(IsUnstampedVersion("dev-build"));
  EXPECT_FALSE(IsUnstampedVersion("v0.6.38"));
#ifdef _WIN32
  EXPECT_EQ(PlatformKey(), "windows-amd64");
  EXPECT_EQ(OsName(), "windows");
#else
  EXPECT_EQ(PlatformKey(), "linux-amd64");
  EXPECT_EQ(OsName(), "linux");
#endif
  EXPECT_EQ(ArchName(), "amd64");
  EXPECT_EQ(AssetFileName("linux-amd64"), "zendro-agent-linux-amd64");
  EXPECT_EQ(AssetFileName("windows-amd64"), "zendro-agent-windows-amd64.exe");
  EXPECT_EQ(AssetFileName("macos-universal"), "zendro-agent-macos-universal.zip");
  EXPECT_EQ(AssetFileName("plan9-mips"), "zendro-agent-update.bin");
}

}  // namespace
}  // namespace desktop::update
