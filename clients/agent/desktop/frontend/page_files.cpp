/*
 * Finds the embedded file that a web request names and the type to serve it with. PageFile cleans
 * the request path before the lookup. PageMimeType cleans nothing, so it needs the path of the
 * file found: "/" or "/a.js?x=1" would end in no known extension.
 */
#include "clients/agent/desktop/frontend/page_files.h"

#include <array>
#include <utility>

namespace desktop::frontend {

const base::embed::File* PageFile(std::string_view request_path) {
  std::string_view path = request_path;
  // Cut before the parts are checked, so slashes and dots inside a query or fragment do not count
  // as path parts.
  if (size_t query = path.find_first_of("?#"); query != std::string_view::npos) {
    path = path.substr(0, query);
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // Embedded paths never hold "." or ".." parts; refusing them keeps a
  // request from naming anything but a stored file.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return nullptr;
    start = end + 1;
  }
  return EmbeddedPage().Find(path);
}

std::string_view PageMimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace desktop::frontend
