#include "pkg/apipath/rest_url.h"

#ifndef ZK_PLATFORM_SERVER_URL
#error "ZK_PLATFORM_SERVER_URL is set by the build"
#endif

namespace apipath {

std::string_view ProductionServerURL() { return ZK_PLATFORM_SERVER_URL; }

}  // namespace apipath
