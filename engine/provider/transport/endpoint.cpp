/*
 * Turns a provider's configuration into the endpoint a model client calls, filling in protocol
 * defaults, and applies the configured headers to a request.
 */
#include "engine/provider/transport/endpoint.h"

namespace engine::provider::transport {

Endpoint EndpointFromConfig(const ProviderConfig& config, std::string_view default_model,
                            std::string_view default_base_url) {
  return Endpoint{
      .api_key = config.api_key,
      .model = config.model.empty() ? std::string(default_model) : config.model,
      .base_url = config.base_url.empty() ? std::string(default_base_url) : config.base_url,
      .headers = config.headers,
      .dynamic_headers = config.dynamic_headers,
  };
}

void AddConfiguredHeaders(base::http::Headers& headers,
                          const std::map<std::string, std::string>& static_headers,
                          const DynamicHeaders& dynamic_headers) {
  // An unset function is skipped, since calling an empty std::function throws.
  if (dynamic_headers) {
    for (const auto& [name, value] : dynamic_headers()) {
      if (!name.empty() && !value.empty()) headers.Set(name, value);
    }
  }
  // Runs second so that a static pair wins over a dynamic one of the same name, even when the
  // static value is empty.
  for (const auto& [name, value] : static_headers) {
    if (!name.empty()) headers.Set(name, value);
  }
}

}  // namespace engine::provider::transport
