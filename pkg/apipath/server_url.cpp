/*
 * Hands out the two build settings as views of string literals, which stay valid for the whole
 * run.
 */
#include "pkg/apipath/rest_url.h"

#ifndef ZK_PLATFORM_SERVER_URL
#error "ZK_PLATFORM_SERVER_URL is set by the build"
#endif
#ifndef ZK_PLATFORM_DEV_URL
#error "ZK_PLATFORM_DEV_URL is set by the build"
#endif

namespace apipath {

std::string_view ProductionServerURL() { return ZK_PLATFORM_SERVER_URL; }

std::string_view DevelopmentServerURL() { return ZK_PLATFORM_DEV_URL; }

}  // namespace apipath
