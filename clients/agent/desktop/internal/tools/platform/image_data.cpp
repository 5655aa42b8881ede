/*
 * Extracts the payload of a data address and tells an image kind from leading bytes; the two
 * functions share no state and neither calls the other.
 */
#include "clients/agent/desktop/internal/tools/platform/image_data.h"

#include "base/text/base64.h"

namespace desktop::tools {

base::Result<std::string> DecodeDataURI(std::string_view uri) {
  const size_t comma = uri.find(',');
  if (comma == std::string_view::npos) {
    return base::Fail("invalid data URI: missing payload separator",
                      base::ErrorKind::kInvalidArgument);
  }
  std::string_view header = uri.substr(0, comma);
  std::string_view payload = uri.substr(comma + 1);
  // The match is case-sensitive: a header with "BASE64" returns its payload undecoded.
  if (header.find("base64") == std::string_view::npos) return std::string(payload);
  if (base::Result<std::string> padded =
          base::text::DecodeBase64(payload, base::text::Base64::kStd)) {
    return padded;
  }
  return base::text::DecodeBase64(payload, base::text::Base64::kRawStd);
}

std::string SniffImageExt(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return ".png";
  if (b.starts_with("\xff\xd8\xff"sv)) return ".jpg";
  if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return ".gif";
  // Bytes 4 to 7 are skipped, and "WEBP" at 8 tells this from other RIFF files. The size test runs
  // first, since substr(8) throws on fewer than 8 bytes.
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return ".webp";
  if (b.starts_with("BM"sv)) return ".bmp";
  return "";
}

}  // namespace desktop::tools
