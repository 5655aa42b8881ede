// The HTTP transport every model client uses: direct connections (no proxy),
// a limit on the wait for the reply's headers, no limit on the whole exchange
// (a streamed reply may take as long as the model writes).
#ifndef ENGINE_PROVIDER_TRANSPORT_CLIENT_OPTIONS_H_
#define ENGINE_PROVIDER_TRANSPORT_CLIENT_OPTIONS_H_

#include <chrono>
#include <memory>

#include "base/http/client.h"

namespace engine::provider::transport {

// The real values are the defaults; tests shorten them.
struct Timings {
  std::chrono::milliseconds response_header_timeout{60'000};
  std::chrono::milliseconds idle_connection_timeout{90'000};
  // Name lookup, connection and the 10-second TLS handshake together.
  std::chrono::milliseconds connect_timeout{40'000};
  std::chrono::milliseconds expect_continue_timeout{1'000};
};

base::http::ClientOptions ModelClientOptions(const Timings& timings);

// The HTTP client of every model client with these timings: one pool of idle
// connections for the whole process, however many providers are made (one
// per conversation), instead of a pool per provider that an idle
// conversation would keep open. The client lives while a model client holds
// it.
std::shared_ptr<base::http::Client> SharedModelHTTPClient(const Timings& timings);

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_CLIENT_OPTIONS_H_
