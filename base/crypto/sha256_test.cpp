/*
 * Checks the hashing helpers against fixed digests and against each other: pieces against a whole,
 * a file against memory, and hexadecimal text in both letter cases.
 */
#include "base/crypto/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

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
  // If Finish did not restart the hasher, this second "abc" would not give the digest of "abc"
  // alone.
  h.Update("abc");
  EXPECT_EQ(ToHex(h.Finish()), Sha256Hex("abc"));
}

TEST(Sha256Test, FileDigest) {
  base::testing::ScopedTempDir dir("zk_sha256");
  // 200000 bytes make three full 65536-byte buffers and a fourth read of 3392, so the loop in
  // Sha256OfFile runs more than once.
  std::string data(200000, 'q');
  auto digest = Sha256OfFile(dir.Write("file", data).string());
  ASSERT_THAT(digest, base::testing::IsOk());
  EXPECT_EQ(ToHex(*digest), Sha256Hex(data));
  EXPECT_THAT(Sha256OfFile("/nonexistent/zk"), ::testing::Not(base::testing::IsOk()));
}

TEST(Sha256Test, DigestMatchesHexIgnoresCaseOnly) {
  Sha256Digest d = Sha256Of("abc");
  EXPECT_TRUE(
      DigestMatchesHex(d, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_TRUE(DigestMatchesHex(d, Sha256Hex("abc")));
  EXPECT_FALSE(DigestMatchesHex(d, Sha256Hex("abd")));
  EXPECT_FALSE(DigestMatchesHex(d, ""));
  // With 63 characters the length check fails before any character is compared.
  EXPECT_FALSE(DigestMatchesHex(d, Sha256Hex("abc").substr(1)));
}

}  // namespace
}  // namespace base::crypto
