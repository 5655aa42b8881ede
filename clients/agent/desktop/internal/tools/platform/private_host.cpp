#include "clients/agent/desktop/internal/tools/platform/private_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/text/ascii.h"
#include "base/text/trim.h"

namespace desktop::tools {
namespace {

bool IsPrivateV4(const std::array<uint8_t, 4>& a) {
  return a[0] == 127 ||                                       // loopback
         a[0] == 10 ||                                        // private
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||              // private
         (a[0] == 192 && a[1] == 168) ||                      // private
         (a[0] == 169 && a[1] == 254) ||                      // link-local unicast
         (a[0] == 224 && a[1] == 0 && a[2] == 0) ||           // link-local multicast
         (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0);  // unspecified
}

bool IsPrivateV6(const std::array<uint8_t, 16>& a) {
  static constexpr std::array<uint8_t, 12> kV4Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kV4Mapped.begin(), kV4Mapped.end(), a.begin())) {
    return IsPrivateV4({a[12], a[13], a[14], a[15]});
  }
  bool zero_prefix = std::all_of(a.begin(), a.begin() + 15, [](uint8_t b) { return b == 0; });
  if (zero_prefix && (a[15] == 0 || a[15] == 1)) return true;  // unspecified, loopback
  return (a[0] & 0xfe) == 0xfc ||                              // unique local fc00::/7
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||            // link-local unicast fe80::/10
         (a[0] == 0xff && (a[1] & 0x0f) == 0x02);              // multicast of link-local scope
}

}  // namespace

bool IsPrivateHost(std::string_view host) {
  std::string h = base::text::ToLowerAscii(base::text::TrimSpace(host));
  if (h.starts_with('[')) h.erase(0, 1);
  if (h.ends_with(']')) h.pop_back();
  if (h.empty() || h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local")) {
    return true;
  }

  std::string literal = h;
  if (size_t zone = literal.find('%'); zone != std::string::npos && literal.find(':') < zone) {
    literal.resize(zone);
  }
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, literal.c_str(), v6.data()) == 1) return IsPrivateV6(v6);
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, literal.c_str(), v4.data()) == 1) return IsPrivateV4(v4);
  // The shorthand and octal or hexadecimal forms that getaddrinfo reads as
  // IPv4 addresses reach the same machines.
  in_addr loose{};
  if (literal.find_first_not_of("0123456789abcdefx.") == std::string::npos &&
      inet_aton(literal.c_str(), &loose) == 1) {
    const auto* b = reinterpret_cast<const uint8_t*>(&loose.s_addr);
    return IsPrivateV4({b[0], b[1], b[2], b[3]});
  }
  return false;
}

}  // namespace desktop::tools
