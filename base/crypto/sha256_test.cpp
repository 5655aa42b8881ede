#include "base/crypto/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace base::crypto {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, PiecesGiveTheSameDigestAndFinishStartsOver) {
  Sha256 h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(ToHex(h.Finish()), Sha256Hex("abc"));
  h.Update("abc");
  EXPECT_EQ(ToHex(h.Finish()), Sha256Hex("abc"));
}

TEST(Sha256Test, FileDigest) {
  auto path = std::filesystem::temp_directory_path() / "zk_sha256_test_file";
  std::string data(200000, 'q');
  std::ofstream(path, std::ios::binary) << data;
  auto digest = Sha256OfFile(path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(ToHex(*digest), Sha256Hex(data));
  EXPECT_FALSE(Sha256OfFile("/nonexistent/zk").has_value());
}

TEST(Sha256Test, DigestMatchesHexIgnoresCaseOnly) {
  Sha256Digest d = Sha256Of("abc");
  EXPECT_TRUE(
      DigestMatchesHex(d, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_TRUE(DigestMatchesHex(d, Sha256Hex("abc")));
  EXPECT_FALSE(DigestMatchesHex(d, Sha256Hex("abd")));
  EXPECT_FALSE(DigestMatchesHex(d, ""));
  EXPECT_FALSE(DigestMatchesHex(d, Sha256Hex("abc").substr(1)));
}

}  // namespace
}  // namespace base::crypto
