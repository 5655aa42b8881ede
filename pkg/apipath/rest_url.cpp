/*
 * Joins the parts by plain appending, trimming first so that "/api//" still counts as "/api".
 */
#include "pkg/apipath/rest_url.h"

namespace apipath {

std::string BackendRestURL(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  if (!base.ends_with("/api")) url += "/api";
  url += path;
  return url;
}

}  // namespace apipath
