// Image bytes for the upload tools: the payload of a data address and the
// image kind told by content, never by name.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_DATA_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_DATA_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::tools {

// The bytes of "data:[<type>][;base64],<payload>". Without a "," fails with
// "invalid data URI: missing payload separator". When the part before the
// first "," contains "base64" the payload is standard Base64, padded or,
// failing that, unpadded (that decoder's error is returned unchanged);
// otherwise the payload is taken as it stands, with no percent-decoding.
base::Result<std::string> DecodeDataURI(std::string_view uri);

// ".png", ".jpg", ".gif", ".webp" or ".bmp" by the file's signature, tested in
// that order; "" for anything else.
std::string SniffImageExt(std::string_view bytes);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_IMAGE_DATA_H_
