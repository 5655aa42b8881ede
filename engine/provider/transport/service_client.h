// One model service's HTTP side as the model clients use it: the HTTP client
// (tests may replace it), the POST of a message call, a whole reply, and a
// streamed reply handed to a reader thread that this object owns. A failed
// exchange becomes an HTTPError (status 0 when no reply came, else the
// reply's status, the service's message and the delay it asked for); a
// client may have its whole replies fail with the same texts as plain errors.
//
// Threads: any method may be called from any thread. Destruction cancels and
// joins the reader threads still running.
#ifndef ENGINE_PROVIDER_TRANSPORT_SERVICE_CLIENT_H_
#define ENGINE_PROVIDER_TRANSPORT_SERVICE_CLIENT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "base/http/request.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/client_options.h"
#include "engine/provider/transport/reply_body.h"
#include "engine/provider/transport/stream_tasks.h"

namespace engine::provider::transport {

// A POST of `body` to `url`; "failed to create request: ..." when `url` is no
// address.
base::Result<base::http::Request> PostRequest(std::string url, base::http::Headers headers,
                                              std::string body);

class ServiceClient {
 public:
  // How a failed exchange for a whole reply is reported.
  enum class FetchErrors { kHTTPError, kPlain };
  struct Options {
    Timings timings;
    // Error replies are read up to this size; the rest is dropped.
    size_t max_error_body_bytes = kMaxErrorBodyBytes;
    // A whole (non-streamed) reply larger than this fails.
    size_t max_response_bytes = size_t{64} << 20;
    FetchErrors fetch_errors = FetchErrors::kHTTPError;
  };
  // The service's text for a failed reply of `status` with `body`.
  using StatusMessage = std::string (*)(int status, std::string_view body);
  // Reads a streamed reply into the channel until it ends, then closes both.
  using Reader = std::move_only_function<void(std::unique_ptr<base::http::ResponseStream> reply,
                                              const ChunkStream& channel)>;

  ServiceClient(const Options& options, StatusMessage status_message);
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Replaces the HTTP client for later requests.
  void SetHTTPClient(std::shared_ptr<base::http::Client> client);

  // The body of the reply to `request` when its status is 200. Errors: a
  // failed exchange as Options::fetch_errors says, "failed to read response:
  // ...".
  base::Result<std::string> Fetch(const base::Context& ctx, const base::http::Request& request);

  // Sends `request` and, when the reply's status is 200, runs `read` on a
  // reader thread with the reply and the returned channel. The reader's
  // context is `ctx`, cancelled too when this client goes.
  base::Result<ChunkStream> OpenStream(const base::Context& ctx, const base::http::Request& request,
                                       Reader read);

 private:
  std::shared_ptr<base::http::Client> http_client() const;
  // The HTTPError of a reply whose status is not 200.
  base::Error StatusError(const base::http::ResponseStream& reply, std::string_view body) const;

  const Options options_;
  const StatusMessage status_message_;
  mutable std::mutex client_mu_;  // guards http_client_
  std::shared_ptr<base::http::Client> http_client_;
  // Last, so that the readers are joined before the client they read from goes.
  StreamTasks tasks_;
};

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_SERVICE_CLIENT_H_
