// Guesses the content type of a file from its first bytes, by the rules for
// an unknown type of the WHATWG MIME Sniffing standard (scriptable types
// allowed): markup and PDF first, then byte-order marks, pictures, audio and
// video, fonts and archives, and last plain text when no binary byte occurs.
// The read tool uses it to tell pictures from text before the extension.
#ifndef ENGINE_TOOLS_FILE_CONTENT_SNIFF_H_
#define ENGINE_TOOLS_FILE_CONTENT_SNIFF_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::tools {

// Bytes the sniffer looks at; the rest of `data` is ignored.
inline constexpr size_t kSniffLength = 512;

// A content type such as "image/png" or "text/plain; charset=utf-8";
// "application/octet-stream" when nothing matches and the data holds binary
// bytes. Never empty.
std::string SniffContentType(std::string_view data);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_CONTENT_SNIFF_H_
