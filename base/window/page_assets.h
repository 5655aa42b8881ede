// What every form of the window layer serves the page from: its files by
// request path, and the policy they are served under.
#ifndef BASE_WINDOW_PAGE_ASSETS_H_
#define BASE_WINDOW_PAGE_ASSETS_H_

#include <functional>
#include <optional>
#include <string_view>

namespace base::window {

struct Asset {
  std::string_view data;  // must outlive the application (embedded files do)
  std::string_view mime;
};

// The page's files by request path ("/" for the start page).
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// Sent with every answer of the page's origin, errors included.
inline constexpr char kDefaultContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; "
    "frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'self'; "
    "form-action 'none'";

}  // namespace base::window

#endif  // BASE_WINDOW_PAGE_ASSETS_H_
