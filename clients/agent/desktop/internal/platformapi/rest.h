// One exchange with the platform's REST API, shared by the account client and
// the platform's tools: the request is opened under the caller's context and
// the client's overall time-out, and at most a cap of the reply body is read.
// What a reply means (its envelope, its texts, how a transport failure is
// worded) stays with each caller. Nothing is retried.
//
// A RestClient holds only its options and a pooled HTTP client; copies share
// the pool, and one instance serves any number of threads.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_REST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_REST_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "base/http/request.h"

namespace desktop::platformapi {

struct RestOptions {
  // The whole exchange: connecting, sending and reading the reply. Connecting
  // alone gets at most the HTTP client's own connect time-out.
  std::chrono::milliseconds timeout{30'000};
  // Reply bytes read at most; the rest is left unread.
  size_t max_reply_bytes = 1 << 20;
  // Asked before each redirect is followed; an error refuses the hop and
  // fails the exchange with it. Without a hook redirects are followed, and
  // credentials go along only to the same server.
  std::function<base::Status(const base::http::RedirectInfo&)> redirect_hook;
};

struct RestReply {
  int status = 0;
  std::string body;  // at most max_reply_bytes
};

class RestClient {
 public:
  explicit RestClient(const RestOptions& options);

  // Sends `request` and reads its reply. A read that fails part-way ends the
  // body where it stopped: what arrived is the body, and judging it is the
  // caller's. Fails only when no reply came: a transport failure, a time-out,
  // a cancelled context or a refused redirect.
  base::Result<RestReply> Exchange(const base::Context& ctx,
                                   const base::http::Request& request) const;

 private:
  size_t max_reply_bytes_;
  std::shared_ptr<base::http::Client> http_;
};

// Sets "Authorization: Bearer <token>". A token holding a line break or a
// NUL would start a header of its own: it is refused (kInvalidArgument) and
// the request left as it was.
base::Status SetBearer(base::http::Request& request, std::string_view token);

}  // namespace desktop::platformapi

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_REST_H_
