// Base64 in the four alphabets of RFC 4648 as Go's encoding/base64 offers
// them (image data URLs, key material, tokens).
#ifndef BASE_TEXT_BASE64_H_
#define BASE_TEXT_BASE64_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::text {

enum class Base64 {
  kStd,     // A-Z a-z 0-9 + /, padded with '='
  kRawStd,  // the same, without padding
  kUrl,     // A-Z a-z 0-9 - _, padded with '='
  kRawUrl,  // the same, without padding
};

std::string EncodeBase64(std::string_view data, Base64 encoding = Base64::kStd);

// Line feeds and carriage returns in `text` are skipped. Padding must be
// present and correct for the padded alphabets and absent for the raw ones.
// Fails with kParse: "illegal base64 data at input byte N".
Result<std::string> DecodeBase64(std::string_view text, Base64 encoding = Base64::kStd);

}  // namespace base::text

#endif  // BASE_TEXT_BASE64_H_
