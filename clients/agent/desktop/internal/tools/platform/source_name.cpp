/*
 * Suggests a file name from the end of an upload's source. A local path is cut at either kind of
 * slash; an address is parsed, its path decoded and then cut at "/" alone.
 */
#include "clients/agent/desktop/internal/tools/platform/source_name.h"

#include "base/http/url.h"

namespace desktop::tools {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4"
    // stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string_view LastPathElement(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string AddressNameHint(std::string_view address) {
  base::Result<base::http::Url> url = base::http::ParseUrl(address);
  if (!url.has_value()) return "";
  // Decoding comes before the cut, so an escaped slash also separates: "/a%2Fb" gives "b".
  std::string path = PercentDecode(url->path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace desktop::tools
