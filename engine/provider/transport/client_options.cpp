#include "engine/provider/transport/client_options.h"

namespace engine::provider::transport {

base::http::ClientOptions ModelClientOptions(const Timings& timings) {
  base::http::ClientOptions o;
  o.connect_timeout = timings.connect_timeout;
  o.response_header_timeout = timings.response_header_timeout;
  o.idle_connection_timeout = timings.idle_connection_timeout;
  o.expect_continue_timeout = timings.expect_continue_timeout;
  o.total_timeout = base::http::kNoTimeout;
  o.proxy = base::http::ProxyMode::kDirect;
  return o;
}

}  // namespace engine::provider::transport
