#include "engine/provider/transport/service_provider.h"

#include <utility>

namespace engine::provider::transport {

ServiceProvider::ServiceProvider(Endpoint endpoint, const ServiceClient::Options& options,
                                 ServiceClient::StatusMessage status_message)
    : endpoint_(std::move(endpoint)), client_(options, status_message) {}

ServiceProvider::~ServiceProvider() = default;

void ServiceProvider::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  client_.SetHTTPClient(std::move(client));
}

}  // namespace engine::provider::transport
