// Addresses of the education platform's REST API: the server address, "/api"
// unless the address already ends with it, then a path beginning with "/v1/".
#ifndef PKG_APIPATH_REST_URL_H_
#define PKG_APIPATH_REST_URL_H_

#include <string>
#include <string_view>

namespace apipath {

// The address of one REST call: `base` with every trailing "/" removed, "/api"
// unless the trimmed base ends with "/api" (compared as written), then `path`.
std::string BackendRestURL(std::string_view base, std::string_view path);

// The platform's production server address, fixed when the program is built:
// the server address of first-run settings.
std::string_view ProductionServerURL();

// The address of a local development server of the platform, fixed when the
// program is built ("http://localhost:8080" unless set otherwise): the account
// client's empty server address stands for it.
std::string_view DevelopmentServerURL();

}  // namespace apipath

#endif  // PKG_APIPATH_REST_URL_H_
