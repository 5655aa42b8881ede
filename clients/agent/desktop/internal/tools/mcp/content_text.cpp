/*
 * Turns the content list of a tool result into one string. ContentText walks the array and hands
 * each object to Item, which picks a form by the item's type and passes embedded resources on to
 * Resource. Lookups go through StringMember, so a missing or mistyped member becomes empty text
 * and not an error. Binary data is never decoded or copied out: its size is worked out from the
 * length of the base64 text.
 */
#include "clients/agent/desktop/internal/tools/mcp/content_text.h"

#include <fmt/core.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/tools/file/read_file_tool.h"

namespace desktop::tools::mcp {
namespace {

// A member that is missing, is no string or is an empty string gives the same empty view, so
// callers cannot tell these apart.
std::string_view StringMember(const base::json::Value& object, std::string_view key) {
  const base::json::Value* value = object.Find(key);
  return value != nullptr && value->is_string() ? std::string_view(value->AsString())
                                                : std::string_view();
}

// The decoded size of base64 `data` (padded or not), without decoding it.
uint64_t Base64Bytes(std::string_view data) {
  while (data.ends_with('=')) data.remove_suffix(1);
  // Four characters carry three bytes, and the division rounds down what an incomplete group
  // leaves: "AA==" is 2 characters without padding, 2 * 3 / 4 = 1 byte. Multiplying first matters,
  // since 2 / 4 * 3 would give 0.
  return uint64_t{data.size()} * 3 / 4;
}

// "MIME, SIZE" of an item carrying base64 data.
std::string DataSummary(const base::json::Value& item, std::string_view data_key) {
  std::string_view mime = StringMember(item, "mimeType");
  return fmt::format("{}, {}", mime.empty() ? "unknown type" : mime,
                     engine::tools::FormatBytes(Base64Bytes(StringMember(item, data_key))));
}

std::string Resource(const base::json::Value& resource) {
  std::string_view uri = StringMember(resource, "uri");
  // Text wins over "blob" when both are present. An empty text string still counts as text and
  // leaves the header line followed by an empty one.
  if (const base::json::Value* text = resource.Find("text"); text != nullptr && text->is_string()) {
    return fmt::format("[resource: {}]\n{}", uri, text->AsString());
  }
  return fmt::format("[resource: {}, {}]", uri, DataSummary(resource, "blob"));
}

std::string Item(const base::json::Value& item) {
  std::string_view type = StringMember(item, "type");
  if (type == "text") return std::string(StringMember(item, "text"));
  if (type == "image" || type == "audio") {
    return fmt::format("[{}: {}]", type, DataSummary(item, "data"));
  }
  if (type == "resource_link") {
    std::string_view name = StringMember(item, "name");
    std::string_view uri = StringMember(item, "uri");
    if (name.empty()) return fmt::format("[resource link: {}]", uri);
    return fmt::format("[resource link: {}, {}]", name, uri);
  }
  if (type == "resource") {
    const base::json::Value* resource = item.Find("resource");
    if (resource != nullptr && resource->is_object()) return Resource(*resource);
  }
  // Also reached by a "resource" item whose "resource" member is missing or no object, which gives
  // "[resource item]".
  return fmt::format("[{} item]", type.empty() ? "unknown" : type);
}

}  // namespace

std::string ContentText(const base::json::Value& result) {
  const base::json::Value* content = result.Find("content");
  if (content == nullptr || !content->is_array()) return "";
  std::string text;
  bool first = true;
  for (const base::json::Value& item : content->AsArray()) {
    if (!item.is_object()) continue;
    // The flag, not text.empty(), decides on the separator: an item may yield an empty string and
    // must still keep its line. Skipped items leave the flag alone, so they add no blank line.
    if (!first) text.push_back('\n');
    first = false;
    text += Item(item);
  }
  return text;
}

}  // namespace desktop::tools::mcp
