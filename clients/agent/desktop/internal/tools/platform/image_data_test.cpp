/*
 * Pins down both image helpers with tables of literal inputs, without files or network. The
 * decoding cases cover padded, unpadded, empty and plain payloads, then the two ways to fail. The
 * signature cases pair accepted prefixes with near misses that must give "".
 */
#include "clients/agent/desktop/internal/tools/platform/image_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::tools {
namespace {

using namespace std::string_view_literals;

TEST(DecodeDataURITest, Table) {
  struct Case {
    std::string_view uri;
    std::string_view want;
  };
  // "a%20b,c" shows that only the first comma splits and that percent escapes stay. The last row
  // keeps "R0lG" as text, because the upper-case marker does not count as Base64.
  for (const Case& c : std::vector<Case>{{"data:image/png;base64,aGVsbG8=", "hello"},
                                         {"data:image/png;base64,aGVsbG8", "hello"},
                                         {"data:;base64,", ""},
                                         {"data:text/plain,a%20b,c", "a%20b,c"},
                                         {"data:,", ""},
                                         {"data:image/gif;BASE64,R0lG", "R0lG"}}) {
    auto bytes = DecodeDataURI(c.uri);
    // Stops here on failure, before the value of a failed result is read below.
    ASSERT_TRUE(bytes) << c.uri << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, c.want) << c.uri;
  }
}

TEST(DecodeDataURITest, Failures) {
  auto missing = DecodeDataURI("data:image/png;base64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "invalid data URI: missing payload separator");

  // '$' is outside the Base64 alphabet, so the padded and the unpadded attempt both fail; the
  // message checked is the second one's.
  auto bad = DecodeDataURI("data:image/png;base64,a$b=");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), ::testing::StartsWith("illegal base64 data at input byte"));
}

TEST(SniffImageExtTest, Table) {
  struct Case {
    std::string_view bytes;
    std::string_view want;
  };
  // The sv suffix keeps the embedded NULs: as a plain C string, "RIFF\0..." would end after 4
  // bytes. The "WEB" row has 11 bytes, one short of the 12 needed.
  for (const Case& c : std::vector<Case>{{"\x89PNG\r\n\x1a\n\0\0"sv, ".png"},
                                         {"\x89PNG\r\n\x1a"sv, ""},
                                         {"\xff\xd8\xff"sv, ".jpg"},
                                         {"\xff\xd8"sv, ""},
                                         {"GIF87a"sv, ".gif"},
                                         {"GIF89a..."sv, ".gif"},
                                         {"GIF88a"sv, ""},
                                         {"RIFF\0\0\0\0WEBPVP8 "sv, ".webp"},
                                         {"RIFF\0\0\0\0WEBP"sv, ".webp"},
                                         {"RIFF\0\0\0\0WEB"sv, ""},
                                         {"RIFF\0\0\0\0WAVE"sv, ""},
                                         {"BM"sv, ".bmp"},
                                         {"%PDF-1.7"sv, ""},
                                         {""sv, ""}}) {
    EXPECT_EQ(SniffImageExt(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace desktop::tools
