// The fetch guard: every page the web tools fetch passes it three times. The
// address is checked before the request (ValidateFetchURL), the resolved
// address when each connection opens (the dial check of the guarded HTTP
// client, a proxy connection included), and every redirect target before it
// is followed. Private, local, link-local, multicast, shared and benchmark
// networks are refused; loopback only when AllowLoopback is off.
//
// The page fetcher sends every request through NewFetchHTTPClient's client
// and checks each address with ValidateFetchURL first.
#ifndef ENGINE_WEBSEARCH_FETCH_GUARD_H_
#define ENGINE_WEBSEARCH_FETCH_GUARD_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/http/client.h"
#include "engine/websearch/url_parts.h"

namespace engine::websearch {

struct FetchGuardOptions {
  // Loopback addresses, "localhost" and names ending in ".localhost" pass.
  bool allow_loopback = false;
};

// Every refusal is this text, ": " and the refused host or address; test for
// it with IsBlockedAddress, never by the text.
inline constexpr char kErrBlockedAddress[] = "refusing to fetch a private or local address";
bool IsBlockedAddress(const base::Error& error);
// The detail a refusal carries: the refused host or address.
struct BlockedAddress {
  std::string what;
};
base::Error BlockedAddressError(std::string_view what);

// The checked address: trimmed, parsed, http or https, with a host that is
// neither a local name nor a refused IP literal (host names are judged on
// their resolved addresses when connecting).
base::Result<UrlParts> ValidateFetchURL(std::string_view address, bool allow_loopback);

// Whether the guard refuses the address (IPv4 or IPv6 text, no brackets, no
// zone); text that is no IP address counts as refused. IPv6 addresses that
// carry an IPv4 address (mapped ::ffff:a.b.c.d, compatible ::a.b.c.d and
// NAT64 64:ff9b::/96) are judged by the IPv4 rules.
bool IsBlockedIP(std::string_view ip, bool allow_loopback);

// Settings of the guarded client; the defaults are the production values.
struct FetchClientSettings {
  base::http::Duration total_timeout{25'000};  // connect, redirects, headers, body
  base::http::Duration connect_timeout{10'000};
  base::http::Duration keepalive_interval{15'000};
  base::http::Duration idle_connection_timeout{30'000};
  size_t max_idle_connections = 8;
  int max_redirects = 4;  // the next one fails with "stopped after 5 redirects"
  // Tests only: fixed name answers ("host:port:address") and a check that
  // runs after the guard's own on every connection (a loopback-only net).
  std::vector<std::string> resolve;
  std::function<base::Status(std::string_view ip, int port)> inner_dial_check;
};

// The guarded HTTP client shared by every fetch of one web search client:
// the dial check on every connection, redirects followed by the guard with
// ValidateFetchURL on each target, proxies from the environment (either
// letter case, NO_PROXY honoured), HTTP/2 where offered, no cookies.
std::shared_ptr<base::http::Client> NewFetchHTTPClient(const FetchGuardOptions& guard,
                                                       FetchClientSettings settings = {});

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_FETCH_GUARD_H_
