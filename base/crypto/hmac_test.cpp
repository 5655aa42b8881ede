#include "base/crypto/hmac.h"

#include <gtest/gtest.h>

#include <string>

namespace base::crypto {
namespace {

// The vectors of RFC 4231: a short key, a key shorter than the data, and
// keys longer than SHA-256's 64-byte block (hashed first).
TEST(HmacSha256Test, Rfc4231Vectors) {
  struct Case {
    std::string key, data, want;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // A key of exactly one block is used as it is.
      {std::string(64, 'k'), "",
       "83026a325aaee70e36cfe607536aa1054104ad1077c36134810d4ccded1ccd3b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(HmacSha256(c.key, c.data)), c.want) << c.data;
  }
}

}  // namespace
}  // namespace base::crypto
