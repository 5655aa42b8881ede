// The stored vector form: 4 little-endian bytes per component.
#include "retrieval/storage/embedding_blob.h"

#include <gtest/gtest.h>

#include <limits>

namespace retrieval::storage {
namespace {

TEST(EmbeddingBlobTest, WritesLittleEndianIeeeBits) {
  std::vector<float> v = {1.0f, -2.5f, 0.0f};
  std::string bytes = Float32sToBytes(v);
  // The length 12 is passed because the text holds zero bytes, at which a plain C string would
  // end. -2.5f has the bits 0xc0200000, hence 00 00 20 c0.
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3f"
                               "\x00\x00\x20\xc0"
                               "\x00\x00\x00\x00",
                               12));
  EXPECT_EQ(BytesToFloat32s(bytes), v);
}

TEST(EmbeddingBlobTest, RoundTripsEveryBitPattern) {
  std::vector<float> v = {std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(),
                          -0.0f,
                          0.1f,
                          std::numeric_limits<float>::infinity()};
  std::vector<float> back = BytesToFloat32s(Float32sToBytes(v));
  ASSERT_EQ(back.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // Bits are compared because -0.0f equals 0.0f as a float, so a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<uint32_t>(back[i]), std::bit_cast<uint32_t>(v[i])) << i;
  }
}

TEST(EmbeddingBlobTest, EmptyOrRaggedInputGivesNoVector) {
  EXPECT_EQ(Float32sToBytes({}), "");
  EXPECT_TRUE(BytesToFloat32s("").empty());
  // Five bytes hold one whole component and a rest, but the input is refused as a whole rather
  // than cut to one float.
  EXPECT_TRUE(BytesToFloat32s(std::string(5, '\x01')).empty());
  EXPECT_TRUE(BytesToFloat32s(std::string(3, '\x01')).empty());
}

}  // namespace
}  // namespace retrieval::storage
