/*
 * Builds the HTTP options for model calls and shares one client among callers whose four timeouts
 * are equal. The process-wide map holds weak pointers, so it never keeps a client alive by itself.
 */
#include "engine/provider/transport/client_options.h"

#include <map>
#include <mutex>
#include <tuple>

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

std::shared_ptr<base::http::Client> SharedModelHTTPClient(const Timings& timings) {
  using Key = std::tuple<int64_t, int64_t, int64_t, int64_t>;
  static std::mutex mu;  // guards clients
  static std::map<Key, std::weak_ptr<base::http::Client>> clients;
  const Key key{timings.response_header_timeout.count(), timings.idle_connection_timeout.count(),
                timings.connect_timeout.count(), timings.expect_continue_timeout.count()};
  // Held until the new client is stored, so two threads asking for the same timings cannot each
  // build one.
  std::lock_guard lock(mu);
  // Drops the entries of clients that are gone, so the map does not grow with timings no longer in
  // use.
  std::erase_if(clients, [](const auto& entry) { return entry.second.expired(); });
  // A new key gets an empty weak pointer, whose lock() is null, so a first use leads to the
  // creation below.
  std::weak_ptr<base::http::Client>& slot = clients[key];
  std::shared_ptr<base::http::Client> client = slot.lock();
  if (!client) {
    client = std::make_shared<base::http::Client>(ModelClientOptions(timings));
    slot = client;
  }
  return client;
}

}  // namespace engine::provider::transport
