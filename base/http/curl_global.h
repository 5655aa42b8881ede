// Process-wide libcurl initialisation, done once before the first handle.
#ifndef BASE_HTTP_CURL_GLOBAL_H_
#define BASE_HTTP_CURL_GLOBAL_H_

namespace base::http::internal {

// Initialises libcurl on first call; safe from any thread, any number of times.
void EnsureCurlGlobalInit();

}  // namespace base::http::internal

#endif  // BASE_HTTP_CURL_GLOBAL_H_
