/*
 * Checks the field cipher's stored form, its pass-through cases and its exact error texts. A fixed
 * nonce source makes one stored form predictable enough to compare with an independent vector,
 * while other tests use the system's random source to see that nonces differ. The vector then
 * serves the failure tests, which damage it or try to open it under another secret.
 */
#include "clients/agent/desktop/internal/memory/crypto.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/testing/result_matchers.h"
#include "base/text/base64.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

// Nonce bytes 0, 1, ..., 11.
base::Status CountingNonce(std::span<uint8_t> out) {
  std::iota(out.begin(), out.end(), 0);
  return base::Ok();
}

// The default empty source makes NewCrypto fall back to the system's. On failure the result is
// null and the test is marked failed, but it runs on.
std::shared_ptr<const Crypto> MustCrypto(std::string_view secret,
                                         base::crypto::RandomSource random = {}) {
  auto crypto = NewCrypto(secret, std::move(random));
  EXPECT_THAT(crypto, IsOk());
  return crypto ? *crypto : nullptr;
}

// The vector was made independently: AES-256-GCM under SHA-256("correct
// horse") with the nonce 00 01 .. 0b.
constexpr char kKnownStored[] =
    "enc:AAECAwQFBgcICQoLWrSZEis0EUSPkXHBX4KtOnibWQZa5hmR45JkoiBx/AcGU6g=";
constexpr char kKnownPlain[] = "User prefers 例题";

TEST(CryptoTest, StoredFormMatchesTheFormat) {
  auto crypto = MustCrypto("correct horse", CountingNonce);
  auto stored = crypto->Encrypt(kKnownPlain);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(*stored, kKnownStored);
  // Needs no counting nonce: Decrypt takes the nonce from the stored value.
  auto plain = MustCrypto("correct horse")->Decrypt(kKnownStored);
  ASSERT_THAT(plain, IsOk());
  EXPECT_EQ(*plain, kKnownPlain);
}

TEST(CryptoTest, RoundTripsWithFreshNoncesAndTheDocumentedLength) {
  auto crypto = MustCrypto("s3cret");
  // The lengths 1, 2 and 3 make 29, 30 and 31 raw bytes, which covers each case of Base64 padding.
  for (size_t n : {1u, 2u, 3u, 17u, 100u, 4096u}) {
    std::string text(n, 'x');
    auto a = crypto->EncryptObject(text);
    auto b = crypto->EncryptObject(text);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b) << "equal texts must give different stored forms";
    EXPECT_TRUE(a->starts_with("enc:"));
    // Prefix, then four characters for every three bytes begun, where 28 is the nonce plus the
    // tag. For n=1, 29 bytes take 10 groups, so the size is 4 + 40 = 44.
    EXPECT_EQ(a->size(), 4 + 4 * ((28 + n + 2) / 3)) << "n=" << n;
    EXPECT_EQ(*crypto->DecryptObject(*a), text);
    EXPECT_EQ(*crypto->DecryptObject(*b), text);
  }
}

TEST(CryptoTest, EmptyPrefixedAndPlainTextsPassThrough) {
  auto crypto = MustCrypto("k");
  EXPECT_EQ(*crypto->Encrypt(""), "");
  EXPECT_EQ(*crypto->Decrypt(""), "");
  EXPECT_EQ(*crypto->Encrypt("enc:already"), "enc:already");
  EXPECT_EQ(*crypto->Decrypt("plain words"), "plain words");
  // The prefix must match whole and in lower case; "enc" lacks the colon and "ENC:" differs in
  // case, so both count as plain text.
  EXPECT_EQ(*crypto->Decrypt("enc"), "enc");
  EXPECT_EQ(*crypto->Decrypt("ENC:abc"), "ENC:abc");
  // Without a cipher everything is returned as it is.
  EXPECT_EQ(*EncryptWith(nullptr, "text"), "text");
  EXPECT_EQ(*DecryptWith(nullptr, kKnownStored), kKnownStored);
}

TEST(CryptoTest, DecryptErrors) {
  auto crypto = MustCrypto("correct horse");
  std::string tampered = kKnownStored;
  // Index 10 is the seventh Base64 character after the prefix. Turning its 'Q' into 'A' changes
  // nonce byte 4 from 4 to 0, so the value still decodes but no longer authenticates.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  // 15 raw bytes pass the length check for the nonce, but the 3 left over cannot hold a 16-byte
  // tag.
  std::string short_sealed = "enc:" + base::text::EncodeBase64(std::string(12, 'n') + "abc");
  struct Case {
    std::string stored;
    std::string error;
  } cases[] = {
      {"enc:", "ciphertext too short"},
      {"enc:AAEC", "ciphertext too short"},
      {"enc:already", "decode: illegal base64 data at input byte 4"},
      {"enc:!!!!", "decode: illegal base64 data at input byte 0"},
      {tampered, "decrypt: message authentication failed"},
      {short_sealed, "decrypt: message authentication failed"},
  };
  for (const Case& c : cases) {
    auto plain = crypto->Decrypt(c.stored);
    ASSERT_THAT(plain, Not(IsOk())) << c.stored;
    EXPECT_EQ(plain.error().message(), c.error) << c.stored;
    // Each value that fails to open must come back from the reader's variant exactly as stored.
    EXPECT_EQ(DecryptOrKeep(crypto.get(), c.stored), c.stored);
  }
}

TEST(CryptoTest, AnotherSecretCannotOpen) {
  auto other = MustCrypto("correct horse ");  // the secret is hashed as it is
  auto plain = other->Decrypt(kKnownStored);
  ASSERT_THAT(plain, Not(IsOk()));
  EXPECT_EQ(plain.error().message(), "decrypt: message authentication failed");
  EXPECT_EQ(DecryptOrKeep(other.get(), kKnownStored), kKnownStored);
}

TEST(CryptoTest, HexSecretIsHashedAsText) {
  auto hex = MustCrypto("00ff00ff", CountingNonce);
  auto stored = hex->Encrypt("a");
  auto same = MustCrypto("00ff00ff");
  // Read as hex, both spellings would be the same four bytes and so the same key; hashed as text
  // they give different keys.
  auto upper = MustCrypto("00FF00FF");
  EXPECT_EQ(*same->Decrypt(*stored), "a");
  EXPECT_THAT(upper->Decrypt(*stored), Not(IsOk()));
}

TEST(CryptoTest, EmptySecretAndNonceFailure) {
  auto none = NewCrypto("");
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "memory crypto secret is empty");

  // The source is only stored when the cipher is built, so its failure first shows in Encrypt,
  // under the "nonce" prefix.
  auto broken = MustCrypto(
      "k", [](std::span<uint8_t>) -> base::Status { return base::Fail("entropy pool empty"); });
  auto stored = broken->Encrypt("text");
  ASSERT_THAT(stored, Not(IsOk()));
  EXPECT_EQ(stored.error().message(), "nonce: entropy pool empty");
  // Nothing to seal needs no nonce.
  EXPECT_EQ(*broken->Encrypt(""), "");
}

}  // namespace
}  // namespace desktop::memory
