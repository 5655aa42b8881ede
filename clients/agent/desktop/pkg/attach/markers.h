// Marker lines through which a message's text refers to local files.
//
//   "[image: PATH]"           an image still to be sent to the model
//   "[image: PATH | viewed]"  an image already sent
//   "[file: PATH]"            a file
//
// A marker is a whole line (white space around it allowed). Before a request,
// the session agent reads the images of the un-viewed markers and sends them
// with the message, then rewrites those markers as viewed.
//
// These functions read any text they are given. A marker reads a local file,
// so a caller must only look for markers in user content that the program
// composed itself (the marker lines it appended for the user's attachments),
// never in model output, tool results or other text that outside parties
// could have shaped.
#ifndef CLIENTS_AGENT_DESKTOP_PKG_ATTACH_MARKERS_H_
#define CLIENTS_AGENT_DESKTOP_PKG_ATTACH_MARKERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace desktop::attach {

inline constexpr std::string_view kImagePrefix = "[image: ";
inline constexpr std::string_view kFilePrefix = "[file: ";
inline constexpr std::string_view kViewedSuffix = " | viewed";

// "[image: PATH]" and "[file: PATH]".
std::string ImageMarker(std::string_view path);
std::string FileMarker(std::string_view path);

// The paths of the image markers not yet viewed, in line order, repeats
// included. Lines are split at line feeds.
std::vector<std::string> FindImageMarkers(std::string_view text);

struct Stubbed {
  std::string text;
  bool changed = false;
};

// Every image marker not yet viewed becomes "[image: PATH | viewed]", the
// white space around it on its line kept (indentation, a carriage return).
// Text without such a marker comes back unchanged with changed false.
Stubbed StubViewed(std::string_view text);

}  // namespace desktop::attach

#endif  // CLIENTS_AGENT_DESKTOP_PKG_ATTACH_MARKERS_H_
