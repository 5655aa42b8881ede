// The part of a model client that every protocol shares: its endpoint (key,
// model, base address, configured headers) and the service client its calls
// go through. A protocol's client derives from it and writes
// the two calls: the request in its wire format, the reply read by its
// decoder or its stream reader.
//
// Threads: any method may be called from any thread; the endpoint never
// changes after construction. Destruction cancels and joins the reader
// threads still running, so a stream's reader must not use the client.
#ifndef ENGINE_PROVIDER_TRANSPORT_SERVICE_PROVIDER_H_
#define ENGINE_PROVIDER_TRANSPORT_SERVICE_PROVIDER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/http/client.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/client_options.h"
#include "engine/provider/transport/endpoint.h"
#include "engine/provider/transport/reply_body.h"
#include "engine/provider/transport/service_client.h"

namespace engine::provider::transport {

// A client's transport timing and byte caps, and the limits of its protocol's
// stream reader; the defaults are the real values, tests shorten them.
template <typename StreamLimits>
struct ProviderOptions {
  Timings transport;
  StreamLimits stream;
  // Error replies are read up to this size; the rest is dropped.
  size_t max_error_body_bytes = kMaxErrorBodyBytes;
  // A whole (non-streamed) reply larger than this fails.
  size_t max_response_bytes = size_t{64} << 20;

  // The service client's share of these options.
  ServiceClient::Options Service(
      ServiceClient::FetchErrors fetch_errors = ServiceClient::FetchErrors::kHTTPError) const {
    return {.timings = transport,
            .max_error_body_bytes = max_error_body_bytes,
            .max_response_bytes = max_response_bytes,
            .fetch_errors = fetch_errors};
  }
};

class ServiceProvider : public Provider {
 public:
  ~ServiceProvider() override;

  std::string GetModel() const override { return endpoint_.model; }
  const std::string& GetBaseURL() const { return endpoint_.base_url; }
  // Replaces the HTTP client for later requests.
  void SetHTTPClient(std::shared_ptr<base::http::Client> client);

 protected:
  ServiceProvider(Endpoint endpoint, const ServiceClient::Options& options,
                  ServiceClient::StatusMessage status_message);

  const Endpoint& endpoint() const { return endpoint_; }
  ServiceClient& client() { return client_; }

 private:
  const Endpoint endpoint_;
  ServiceClient client_;
};

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_SERVICE_PROVIDER_H_
