// Text decoding of fetched bodies and HTML files by the encoding sniffing of the HTML
// standard: a byte-order mark, then the Content-Type's charset, then a
// charset declared in the first 1024 bytes, then UTF-8 when those bytes are
// valid UTF-8 with non-ASCII bytes in them, else windows-1252.
#ifndef BASE_CHARSET_DECODE_TEXT_H_
#define BASE_CHARSET_DECODE_TEXT_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::charset {

// The canonical encoding name of a label of the Encoding standard
// ("latin1" -> "windows-1252", "gb2312" -> "GBK"), matched without regard to
// ASCII case and surrounding white space; "" for an unknown label.
std::string EncodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value, unquoted; "" when none.
std::string CharsetParam(std::string_view content_type);

// The encoding a <meta> in the first 1024 bytes declares, by the standard's
// prescan; "" when none. UTF-16 declarations give UTF-8, x-user-defined
// gives windows-1252.
std::string PrescanMetaCharset(std::string_view body);

// The encoding the body is decoded with.
std::string SniffEncoding(std::string_view body, std::string_view content_type);

// The body as UTF-8; "decode text: ..." when no converter serves it.
base::Result<std::string> DecodeText(std::string_view body, std::string_view content_type);

}  // namespace base::charset

#endif  // BASE_CHARSET_DECODE_TEXT_H_
