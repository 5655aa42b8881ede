// An HTTP client on libcurl, for requests answered whole or read as a stream.
//
// One Client may serve many threads at once: it holds only its options, a
// pool of idle connections and shared DNS and TLS-session caches. Every
// exchange gets its own curl handles, used by one thread at a time (a stream
// may be handed to another thread, not shared). Cancelling the Context given
// to Do or Open aborts the exchange at once, also in the middle of a read.
//
// Failures are errors whose kind a retry rule can read: kNetwork (refused,
// reset, unreachable, name lookup, TLS), kUnexpectedEof (the body ended
// before its announced end), kTimeout (any of the time-outs below), kTooLarge
// (a byte cap), kCanceled / kDeadlineExceeded (the context), and
// kInvalidArgument (a URL that cannot be requested). Their texts begin with
// the method and the URL without query: `POST "https://host/path": ...`.
#ifndef BASE_HTTP_CLIENT_H_
#define BASE_HTTP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/headers.h"
#include "base/http/request.h"

namespace base::http {

using Duration = std::chrono::milliseconds;
// "No limit" for the time-outs below.
inline constexpr Duration kNoTimeout{0};

enum class ProxyMode {
  kDirect,       // never through a proxy, whatever the environment says
  kEnvironment,  // http_proxy, https_proxy and no_proxy from the environment,
                 // each read in lower case first, then in upper case
  kUrl,          // through ClientOptions::proxy_url
};

// Credentials on redirects, whatever the policy: the headers Authorization,
// Proxy-Authorization, Cookie, X-Api-Key and Api-Key go on to the next address
// only when SameServer (url.h) holds for the hop, and are dropped otherwise;
// a request that carried any of them is never led from https to http (the
// hop fails with kInvalidArgument).
enum class RedirectPolicy {
  kFollow,  // follow up to max_redirects
  kRefuse,  // hand the redirect reply itself to the caller
  kAsk,     // ask redirect_hook before each hop
};

struct RedirectInfo {
  int status = 0;        // of the redirect reply
  std::string from_url;  // the address that answered with the redirect
  std::string to_url;    // the absolute address it points to
  std::string method;    // the method the next request will use
  int hops = 0;          // redirects already followed before this one
};

struct ClientOptions {
  // Connection set-up, name lookup and TLS handshake included.
  Duration connect_timeout{30'000};
  // From the moment the request is fully sent until the status line and
  // headers have arrived.
  Duration response_header_timeout = kNoTimeout;
  // Longest silence while a read of the body waits for bytes.
  Duration idle_read_timeout = kNoTimeout;
  // The whole exchange, the body included.
  Duration total_timeout = kNoTimeout;
  // Pooled connections unused this long are closed rather than reused.
  Duration idle_connection_timeout{90'000};
  // How long a request with "Expect: 100-continue" waits before sending its body.
  Duration expect_continue_timeout{1'000};

  ProxyMode proxy = ProxyMode::kDirect;
  std::string proxy_url;

  RedirectPolicy redirects = RedirectPolicy::kFollow;
  int max_redirects = 10;
  // With kAsk: an error refuses the hop and fails the request with it.
  std::function<Status(const RedirectInfo&)> redirect_hook;

  // Sees each resolved address (and port) before a new connection is made to
  // it; an error refuses the address and fails the request with it. Through
  // a proxy this is the proxy's address.
  std::function<Status(std::string_view ip, int port)> dial_check;
  // Fixed answers for name lookups, in curl's "host:port:address" form
  // (tests map public names onto loopback with them).
  std::vector<std::string> resolve;
  // Keep-alive probes on idle connections, this often.
  Duration keepalive_interval{30'000};

  // Cap on the (decoded) body bytes of one reply; 0 for none.
  int64_t max_body_bytes = 0;
  // Ask for compressed replies and decode them.
  bool decompress = true;
  // Sent as User-Agent unless the request sets one; empty sends none.
  std::string user_agent;
  // Idle connection pools kept for reuse.
  size_t max_idle_pools = 8;
};

// A reply whose body is read as it arrives. Destroying it (or Close) ends
// the exchange; an unfinished body is abandoned and its connection dropped.
class ResponseStream {
 public:
  struct Piece {
    enum class Kind {
      kData,         // `data` holds the next bytes of the body
      kEnd,          // the body is complete
      kWaitExpired,  // nothing arrived within the read's own wait; read again
    };
    Kind kind;
    std::string_view data;  // valid until the next call on the stream
  };

  virtual ~ResponseStream() = default;

  virtual int status() const = 0;
  virtual const Headers& headers() const = 0;
  // The address that answered, after redirects.
  virtual const std::string& url() const = 0;

  // Waits for the next bytes of the body, at most `max_wait` (kNoTimeout:
  // no limit of its own; the client's idle and total time-outs still apply).
  virtual Result<Piece> Read(Duration max_wait = kNoTimeout) = 0;
  // The rest of the body; fails with kTooLarge once it passes `limit` bytes.
  Result<std::string> ReadAll(size_t limit = SIZE_MAX);
  // At most `limit` bytes of the rest; the remainder is read and dropped, and
  // `*truncated` (when given) says whether there was any.
  Result<std::string> ReadPrefix(size_t limit, bool* truncated = nullptr);
  virtual void Close() = 0;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole reply (capped by max_body_bytes).
  // Any status is a reply, not an error.
  Result<Response> Do(const Context& ctx, const Request& request);
  // Sends the request and returns once the status and headers are in; the
  // body is then read through the stream.
  Result<std::unique_ptr<ResponseStream>> Open(const Context& ctx, const Request& request);

  const ClientOptions& options() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace base::http

#endif  // BASE_HTTP_CLIENT_H_
