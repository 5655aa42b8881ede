#include "clients/agent/desktop/pkg/attach/markers.h"

#include <optional>

#include "base/text/trim.h"

namespace desktop::attach {
namespace {

using base::text::TrimSpace;

// The path of an image marker line, or nothing when the line is none. A
// marker with an empty path is no marker.
std::optional<std::string_view> TrimMarker(std::string_view line) {
  std::string_view t = TrimSpace(line);
  if (!t.starts_with(kImagePrefix) || !t.ends_with("]")) return std::nullopt;
  if (t.size() < kImagePrefix.size() + 1) return std::nullopt;  // "[image: ]" overlaps
  std::string_view path =
      TrimSpace(t.substr(kImagePrefix.size(), t.size() - kImagePrefix.size() - 1));
  if (path.empty()) return std::nullopt;
  return path;
}

bool Unviewed(std::string_view path) { return !path.ends_with(kViewedSuffix); }

template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  while (true) {
    size_t nl = text.find('\n');
    f(text.substr(0, nl), nl != std::string_view::npos);
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::string ImageMarker(std::string_view path) {
  return std::string(kImagePrefix) + std::string(path) + "]";
}

std::string FileMarker(std::string_view path) {
  return std::string(kFilePrefix) + std::string(path) + "]";
}

std::vector<std::string> FindImageMarkers(std::string_view text) {
  std::vector<std::string> paths;
  ForEachLine(text, [&](std::string_view line, bool) {
    auto path = TrimMarker(line);
    if (path && Unviewed(*path)) paths.emplace_back(*path);
  });
  return paths;
}

Stubbed StubViewed(std::string_view text) {
  Stubbed out;
  out.text.reserve(text.size() + 16);
  ForEachLine(text, [&](std::string_view line, bool more) {
    auto path = TrimMarker(line);
    if (path && Unviewed(*path)) {
      // The marker is the line without its surrounding white space. Rewriting
      // that span (rather than searching for "[image: PATH]") also converts a
      // marker written with extra blanks inside its brackets.
      std::string_view marker = TrimSpace(line);
      size_t start = static_cast<size_t>(marker.data() - line.data());
      out.text.append(line.substr(0, start));
      out.text.append(kImagePrefix);
      out.text.append(*path);
      out.text.append(kViewedSuffix);
      out.text.append("]");
      out.text.append(line.substr(start + marker.size()));
      out.changed = true;
    } else {
      out.text.append(line);
    }
    if (more) out.text.push_back('\n');
  });
  if (!out.changed) out.text.assign(text);
  return out;
}

}  // namespace desktop::attach
