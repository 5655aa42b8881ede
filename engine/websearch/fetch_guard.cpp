#include "engine/websearch/fetch_guard.h"

#include <fmt/core.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <cstring>

#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"

namespace engine::websearch {
namespace {

struct Ipv4Net {
  uint32_t base;
  int bits;
};

constexpr uint32_t Ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// Refused IPv4 networks besides loopback (127.0.0.0/8).
constexpr Ipv4Net kBlockedV4[] = {
    {Ip4(0, 0, 0, 0), 8},       // "this" network
    {Ip4(10, 0, 0, 0), 8},      // private
    {Ip4(172, 16, 0, 0), 12},   // private
    {Ip4(192, 168, 0, 0), 16},  // private
    {Ip4(169, 254, 0, 0), 16},  // link-local
    {Ip4(224, 0, 0, 0), 4},     // multicast
    {Ip4(100, 64, 0, 0), 10},   // shared address space
    {Ip4(198, 18, 0, 0), 15},   // benchmarking
};

bool InNet(uint32_t ip, uint32_t base, int bits) {
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (ip & mask) == (base & mask);
}

bool BlockedV4(uint32_t ip, bool allow_loopback) {
  if (InNet(ip, Ip4(127, 0, 0, 0), 8)) return !allow_loopback;
  for (const Ipv4Net& net : kBlockedV4) {
    if (InNet(ip, net.base, net.bits)) return true;
  }
  return false;
}

uint32_t V4At(const std::array<uint8_t, 16>& b, size_t at) {
  return Ip4(b[at], b[at + 1], b[at + 2], b[at + 3]);
}

bool AllZero(const std::array<uint8_t, 16>& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

bool BlockedV6(const std::array<uint8_t, 16>& b, bool allow_loopback) {
  // ::ffff:a.b.c.d (mapped).
  if (AllZero(b, 0, 10) && b[10] == 0xff && b[11] == 0xff) {
    return BlockedV4(V4At(b, 12), allow_loopback);
  }
  if (AllZero(b, 0, 12)) {
    if (AllZero(b, 12, 16)) return true;                           // ::
    if (AllZero(b, 12, 15) && b[15] == 1) return !allow_loopback;  // ::1
    // ::a.b.c.d (compatible) reaches the IPv4 address on dual stacks.
    return BlockedV4(V4At(b, 12), allow_loopback);
  }
  // 64:ff9b::/96, the NAT64 prefix: the gateway forwards to the IPv4 address.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && AllZero(b, 4, 12)) {
    return BlockedV4(V4At(b, 12), allow_loopback);
  }
  if (b[0] == 0xff) return true;                           // ff00::/8 multicast
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10 link-local
  if ((b[0] & 0xfe) == 0xfc) return true;                  // fc00::/7 unique local
  return false;
}

bool IsLocalName(std::string_view host) {
  std::string lower = base::text::ToLowerAscii(host);
  return lower == "localhost" || lower.ends_with(".localhost");
}

// True for a dotted-decimal IPv4 or an IPv6 literal without zone.
bool IsIPLiteral(std::string_view host) {
  std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace

base::Error BlockedAddressError(std::string_view what) {
  return base::Error(fmt::format("{}: {}", kErrBlockedAddress, what),
                     base::ErrorKind::kInvalidArgument)
      .WithDetail(BlockedAddress{std::string(what)});
}

bool IsBlockedAddress(const base::Error& error) { return error.Find<BlockedAddress>() != nullptr; }

bool IsBlockedIP(std::string_view ip, bool allow_loopback) {
  std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return BlockedV4(ntohl(v4.s_addr), allow_loopback);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6, 16);
    return BlockedV6(bytes, allow_loopback);
  }
  return true;
}

base::Result<UrlParts> ValidateFetchURL(std::string_view address, bool allow_loopback) {
  std::string_view trimmed = base::text::TrimSpace(address);
  if (trimmed.empty()) return base::Fail("a URL is required", base::ErrorKind::kInvalidArgument);
  ASSIGN_OR_RETURN(auto parts, SplitUrl(trimmed),
                   fmt::format("invalid URL {}", base::text::Quote(trimmed)));
  std::string scheme = base::text::ToLowerAscii(parts.scheme);
  if (scheme != "http" && scheme != "https") {
    return base::Fail(fmt::format("only http and https URLs can be fetched (got {})",
                                  base::text::Quote(parts.scheme)),
                      base::ErrorKind::kInvalidArgument);
  }
  if (parts.hostname.empty()) {
    return base::Fail(fmt::format("invalid URL {}: no host", base::text::Quote(trimmed)),
                      base::ErrorKind::kInvalidArgument);
  }
  if (IsLocalName(parts.hostname)) {
    if (!allow_loopback) return base::Fail(BlockedAddressError(parts.hostname));
  } else if (IsIPLiteral(parts.hostname) && IsBlockedIP(parts.hostname, allow_loopback)) {
    return base::Fail(BlockedAddressError(parts.hostname));
  }
  return parts;
}

std::shared_ptr<base::http::Client> NewFetchHTTPClient(const FetchGuardOptions& guard,
                                                       FetchClientSettings settings) {
  const bool allow_loopback = guard.allow_loopback;
  base::http::ClientOptions o;
  o.connect_timeout = settings.connect_timeout;
  o.total_timeout = settings.total_timeout;
  o.keepalive_interval = settings.keepalive_interval;
  o.idle_connection_timeout = settings.idle_connection_timeout;
  o.max_idle_pools = settings.max_idle_connections;
  o.proxy = base::http::ProxyMode::kEnvironment;
  o.resolve = std::move(settings.resolve);
  o.redirects = base::http::RedirectPolicy::kAsk;
  // The guard counts the hops itself; the client's own cap only stops a
  // guard that lets everything through.
  o.max_redirects = settings.max_redirects + 1;
  const int max_redirects = settings.max_redirects;
  o.redirect_hook = [allow_loopback,
                     max_redirects](const base::http::RedirectInfo& info) -> base::Status {
    // Requests made so far: the first one and each redirect followed.
    const int requests = info.hops + 1;
    if (requests > max_redirects) {
      return base::Fail(fmt::format("stopped after {} redirects", requests));
    }
    auto target = ValidateFetchURL(info.to_url, allow_loopback);
    if (!target.has_value()) return base::Fail(std::move(target).error());
    return base::Ok();
  };
  auto inner = std::move(settings.inner_dial_check);
  o.dial_check = [allow_loopback, inner](std::string_view ip, int port) -> base::Status {
    if (ip.empty()) {
      return base::Fail(
          fmt::format("websearch: refusing to dial unresolved host {}", base::text::Quote(ip)));
    }
    if (IsBlockedIP(ip, allow_loopback)) return base::Fail(BlockedAddressError(ip));
    if (inner) return inner(ip, port);
    return base::Ok();
  };
  return std::make_shared<base::http::Client>(std::move(o));
}

}  // namespace engine::websearch
