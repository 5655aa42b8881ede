// What a model request carries for a message whose text holds image marker
// lines: the text around them as text parts and each image inline as a data
// URL, so the model sees the picture itself.
//
// A marker reads a local file, so it is honoured only where this program put
// it: in user content, for a file inside the attachments folder (judged with
// links resolved), where the hub stages what the user attached; and in a tool
// result, for a path the read tool announced in its own image notice (see
// ImageGrants). Every other marker line goes out as the text it is.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_REQUEST_CONTENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_REQUEST_CONTENT_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "engine/provider/provider.h"

namespace desktop::agent {

// Largest image sent inline.
inline constexpr uint64_t kMaxInlineImageBytes = uint64_t{10} << 20;
inline constexpr char kReadToolName[] = "read";

// The image paths that the read tool has shown to one agent's model, recorded
// by the session agent when the tool returns. Shared by the agent (writer)
// and its provider's content transform (reader, on request threads).
class ImageGrants {
 public:
  // Records the path of the read tool's image notice, when `result` is one:
  // a first line "[image: PATH]" followed by "Image file: ...".
  void RecordReadResult(std::string_view result);
  void Grant(std::string path);
  bool Contains(const std::string& path) const;

 private:
  mutable std::mutex mu_;  // guards paths_
  std::set<std::string> paths_;
};

// Where markers are honoured; see the file comment.
struct ContentRules {
  std::filesystem::path attachments_dir;  // empty: no user marker is honoured
  std::shared_ptr<ImageGrants> grants;    // null: no tool marker is honoured
};

// The marker's path when `line` (already trimmed) is "[image: PATH]" with a
// non-blank PATH; the path is trimmed.
std::optional<std::string> TrimImageMarker(std::string_view line);

// {"type":"image_url","image_url":{"url":"data:<type>;base64,..."}} for a
// regular, non-empty image file of at most 10 MiB; none otherwise. The file
// is checked on the opened descriptor and read no further than one byte past
// the cap, so a pipe or device never blocks and never fills memory.
std::optional<base::json::Value> ImageContentPart(const std::string& path);

// Every un-viewed marker line replaced by a notice that the image was withheld.
std::string MarkersToPlaceholders(std::string_view content);

// The content of one message as sent: the text unchanged when it holds no
// marker this message may honour, else a list of text and image parts.
base::json::Value BuildRequestContent(const std::string& content, const std::string& role,
                                      const ProviderPolicy& policy, const ContentRules& rules);

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_REQUEST_CONTENT_H_
