#include "base/http/curl_global.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace base::http::internal {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never cleaned up: handles may still be alive in static objects at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fprintf(stderr, "libcurl initialisation failed\n");
      std::abort();
    }
  });
}

}  // namespace base::http::internal
