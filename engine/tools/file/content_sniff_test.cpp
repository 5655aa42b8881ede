#include "engine/tools/file/content_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::tools {
namespace {

using namespace std::string_literals;

TEST(SniffContentTypeTest, Table) {
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  };
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
  const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0"s;
  const Case cases[] = {
      {"png", png, "image/png"},
      {"jpeg", jpeg, "image/jpeg"},
      {"gif87a", "GIF87a\x01\0\x01\0"s, "image/gif"},
      {"gif89a", "GIF89a\x01\0\x01\0"s, "image/gif"},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"riff wave is not a picture", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"bmp", "BM\x36\0\0\0"s, "image/bmp"},
      {"icon", "\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"cursor", "\0\0\x02\0\x01\0"s, "image/x-icon"},
      {"html after blanks, any case", " \n\t<hTmL><body>", "text/html; charset=utf-8"},
      {"doctype", "<!DOCTYPE html>\n<html>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"tag needs a terminator", "<bold>", "text/plain; charset=utf-8"},
      {"xml declaration", "<?xml version=\"1.0\"?><svg/>", "text/xml; charset=utf-8"},
      {"svg without declaration", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>",
       "text/plain; charset=utf-8"},
      {"pdf", "%PDF-1.4\n%\xe2\xe3", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xfe\xff\0a"s, "text/plain; charset=utf-16be"},
      {"utf-16le bom",
       "\xff\xfe"
       "a\0"s,
       "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xef\xbb\xbfhello", "text/plain; charset=utf-8"},
      {"zip", "PK\x03\x04\x14\0"s, "application/zip"},
      {"gzip", "\x1f\x8b\x08\0"s, "application/x-gzip"},
      {"mp4",
       "\0\0\0\x18"
       "ftypmp42\0\0\0\0mp42isom"s,
       "video/mp4"},
      {"avif is no known type",
       "\0\0\0\x1c"
       "ftypavif\0\0\0\0avifmif1miaf\0\0\0\0"s,
       "application/octet-stream"},
      {"woff2", "wOF2\0\x01\0\0"s, "font/woff2"},
      {"plain text", "hello\r\nworld\t\x1b[0m\x0c", "text/plain; charset=utf-8"},
      {"empty", "", "text/plain; charset=utf-8"},
      {"zero byte", "abc\0def"s, "application/octet-stream"},
      {"vertical tab is binary", "abc\x0b", "application/octet-stream"},
      {"utf-8 letters", "caf\xc3\xa9 \xe5\x85\x89", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffContentType(c.data), c.want) << c.name;
  }
}

TEST(SniffContentTypeTest, LooksAtTheFirst512BytesOnly) {
  std::string data(kSniffLength, 'a');
  EXPECT_EQ(SniffContentType(data + std::string(1, '\0')), "text/plain; charset=utf-8");
  data[kSniffLength - 1] = '\0';
  EXPECT_EQ(SniffContentType(data), "application/octet-stream");
}

}  // namespace
}  // namespace engine::tools
