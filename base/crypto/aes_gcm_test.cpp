/*
 * Checks sealing against fixed vectors and opening against altered input, using only New, Seal and
 * Open, so the same expectations apply to either platform's implementation. Fixed keys and nonces
 * make the output repeatable. A last test covers the system's random source.
 */
#include "base/crypto/aes_gcm.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/crypto/random.h"
#include "base/testing/result_matchers.h"

namespace base::crypto {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte such as 0xcb held in a signed char would give a negative
  // index. Here it yields 12 and 11, written "cb".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

const std::array<uint8_t, 32> kZeroKey{};
const std::array<uint8_t, 12> kZeroNonce{};

// NIST GCM test cases 13 and 14 (256-bit zero key, zero nonce).
TEST(Aes256GcmTest, KnownAnswers) {
  auto cipher = Aes256Gcm::New(kZeroKey);
  ASSERT_THAT(cipher, IsOk());
  auto empty = cipher->Seal(kZeroNonce, "");
  ASSERT_THAT(empty, IsOk());
  // With no text the result is the tag alone, 16 bytes or 32 digits.
  EXPECT_EQ(Hex(*empty), "530f8afbc74536b9a963b4f1c4cb738b");
  auto block = cipher->Seal(kZeroNonce, std::string(16, '\0'));
  ASSERT_THAT(block, IsOk());
  // The first 32 digits are the ciphertext and the last 32 the tag.
  EXPECT_EQ(Hex(*block), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  auto opened = cipher->Open(kZeroNonce, *block);
  ASSERT_THAT(opened, IsOk());
  EXPECT_EQ(*opened, std::string(16, '\0'));
}

TEST(Aes256GcmTest, RefusesWrongKeySize) {
  // Sixteen bytes is a valid AES-128 key, but only 32 are accepted here.
  std::vector<uint8_t> key(16);
  auto cipher = Aes256Gcm::New(key);
  ASSERT_THAT(cipher, Not(IsOk()));
  EXPECT_EQ(cipher.error().message(), "invalid key size 16");
  EXPECT_EQ(cipher.error().kind(), ErrorKind::kInvalidArgument);
}

TEST(Aes256GcmTest, OpenRefusesDamageWrongKeyAndShortInput) {
  std::array<uint8_t, 32> other_key{};
  other_key[0] = 1;
  auto cipher = Aes256Gcm::New(kZeroKey);
  auto other = Aes256Gcm::New(other_key);
  ASSERT_TRUE(cipher && other);
  auto sealed = cipher->Seal(kZeroNonce, "attack at dawn");
  ASSERT_THAT(sealed, IsOk());
  ASSERT_EQ(sealed->size(), 14u + 16u);

  std::string flipped = *sealed;
  // Byte 3 lies in the 14 ciphertext bytes, so the tag itself is intact and no longer matches.
  flipped[3] ^= 1;
  std::array<uint8_t, 12> nonce2{};
  nonce2[11] = 7;
  // The first three fail at the tag comparison, "short" at the length check, yet all give one
  // message.
  for (auto result : {cipher->Open(kZeroNonce, flipped), other->Open(kZeroNonce, *sealed),
                      cipher->Open(nonce2, *sealed), cipher->Open(kZeroNonce, "short")}) {
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), "message authentication failed");
  }
}

TEST(RandomTest, SystemRandomFillsLargeBuffers) {
  std::vector<uint8_t> a(4096), b(4096);
  ASSERT_THAT(SystemRandom(a), IsOk());
  ASSERT_THAT(SystemRandom(b), IsOk());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace base::crypto
