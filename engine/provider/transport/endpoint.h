// Where and as whom a model client calls its service, as the configuration
// says: the key, the model, the base address, and the headers added to every
// request.
#ifndef ENGINE_PROVIDER_TRANSPORT_ENDPOINT_H_
#define ENGINE_PROVIDER_TRANSPORT_ENDPOINT_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/http/headers.h"
#include "engine/provider/provider.h"

namespace engine::provider::transport {

// Called for every request; pairs with a non-empty name and value are sent too.
using DynamicHeaders = std::function<std::map<std::string, std::string>()>;

struct Endpoint {
  std::string api_key;
  std::string model;
  std::string base_url;
  std::map<std::string, std::string> headers;
  DynamicHeaders dynamic_headers;
};

// The configuration's endpoint; an empty model or base address becomes the
// protocol's default.
Endpoint EndpointFromConfig(const ProviderConfig& config, std::string_view default_model,
                            std::string_view default_base_url);

// Sets the header function's pairs with a non-empty name and value, then the
// static pairs with a non-empty name (empty values included), each replacing
// an earlier header of the same name.
void AddConfiguredHeaders(base::http::Headers& headers,
                          const std::map<std::string, std::string>& static_headers,
                          const DynamicHeaders& dynamic_headers);

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_ENDPOINT_H_
