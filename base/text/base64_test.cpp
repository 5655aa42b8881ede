/*
 * Pins EncodeBase64 and DecodeBase64 against tables covering the standard and URL alphabets, each
 * with and without padding. Every encoded value is decoded again with the same variant and must
 * give back its bytes. The decoding tests then fix which irregular inputs pass and the exact byte
 * offset reported for the rest.
 */
#include "base/text/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::text {
namespace {

TEST(Base64Test, Encode) {
  struct Case {
    std::string data;
    std::string std_, raw_std, url, raw_url;
  };
  // The bytes FB FF split into the 6-bit values 62, 63 and 60, so this row shows both characters
  // on which the alphabets differ. The zero bytes need an explicit length, since a plain literal
  // would end at the first one.
  const std::vector<Case> cases = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg", "Zm9vYg==", "Zm9vYg"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8=", "+/8", "-_8=", "-_8"},
      {std::string("\0\0\0", 3), "AAAA", "AAAA", "AAAA", "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.data), c.std_);
    EXPECT_EQ(EncodeBase64(c.data, Base64::kRawStd), c.raw_std);
    EXPECT_EQ(EncodeBase64(c.data, Base64::kUrl), c.url);
    EXPECT_EQ(EncodeBase64(c.data, Base64::kRawUrl), c.raw_url);
    for (Base64 e : {Base64::kStd, Base64::kRawStd, Base64::kUrl, Base64::kRawUrl}) {
      auto back = DecodeBase64(EncodeBase64(c.data, e), e);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(*back, c.data);
    }
  }
}

TEST(Base64Test, DecodeAccepts) {
  // CR and LF are skipped wherever they stand, even between two padding characters.
  EXPECT_EQ(*DecodeBase64("Zm9v\nYmFy\r\n"), "foobar");
  EXPECT_EQ(*DecodeBase64("Zg=\n="), "f");
  EXPECT_EQ(*DecodeBase64("Zm8=\n"), "fo");
  EXPECT_EQ(*DecodeBase64("Zh=="), "f");  // non-zero trailing bits are ignored
  EXPECT_EQ(*DecodeBase64("-_8=", Base64::kUrl), "\xFB\xFF");
  EXPECT_EQ(*DecodeBase64("\n"), "");
}

TEST(Base64Test, DecodeErrorsNameTheOffendingByte) {
  struct Case {
    std::string input;
    Base64 encoding;
    size_t offset;
  };
  const std::vector<Case> cases = {
      {"Zg", Base64::kStd, 0},        // padding missing
      {"Zg=", Base64::kStd, 3},       // half the padding
      {"Zg==Zg==", Base64::kStd, 4},  // data after padding
      {"Z===", Base64::kStd, 1},     {"Zm9v!", Base64::kStd, 4},    {"Zm9v Zm9v", Base64::kStd, 4},
      {"-_8=", Base64::kStd, 0},  // URL alphabet in a standard decoder
      {"+/8=", Base64::kUrl, 0},     {"Zg==", Base64::kRawStd, 2},  // padding in a raw decoder
      {"Z", Base64::kRawStd, 0},     {"Zm9vY", Base64::kRawUrl, 4}, {"Zg=x", Base64::kStd, 2},
  };
  for (const auto& c : cases) {
    auto r = DecodeBase64(c.input, c.encoding);
    // Stops here on an unexpected success, because error() is read next.
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().kind(), ErrorKind::kParse);
    EXPECT_EQ(r.error().message(), "illegal base64 data at input byte " + std::to_string(c.offset))
        << c.input;
  }
}

}  // namespace
}  // namespace base::text
