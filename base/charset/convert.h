// The converter behind DecodeText: bytes of one encoding (the Encoding
// standard's name, other than UTF-8, "replacement" and "x-user-defined") to
// UTF-8, invalid input replaced rather than refused. ICU serves it on Linux,
// the system's code pages on Windows.
#ifndef BASE_CHARSET_CONVERT_H_
#define BASE_CHARSET_CONVERT_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::charset::internal {

// "decode text: ..." when the build has no converter for `encoding`.
base::Result<std::string> ConvertToUtf8(std::string_view body, std::string_view encoding);

}  // namespace base::charset::internal

#endif  // BASE_CHARSET_CONVERT_H_
