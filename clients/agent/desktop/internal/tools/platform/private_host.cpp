#include "clients/agent/desktop/internal/tools/platform/private_host.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The forms inet_aton reads (and getaddrinfo with it) besides the dotted
// quad: one to four parts, each decimal, octal after "0" or hexadecimal
// after "0x", the last filling the bytes left. Written out because Windows
// has no inet_aton.
std::optional<std::array<uint8_t, 4>> ParseLooseV4(std::string_view text) {
  std::vector<uint64_t> parts;
  while (true) {
    size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    int base = 10;
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
    } else if (part.size() > 1 && part[0] == '0') {
      base = 8;
      part.remove_prefix(1);
    }
    uint64_t value = 0;
    // "0x" alone reads as zero, as inet_aton has it.
    if (!part.empty()) {
      auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, base);
      if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    } else if (base != 16) {
      return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    if (parts.size() == 4) return std::nullopt;
  }
  // Every part but the last is one byte; the last fills what is left.
  const size_t leading = parts.size() - 1;
  for (size_t i = 0; i < leading; ++i) {
    if (parts[i] > 0xff) return std::nullopt;
  }
  if (parts.back() >= (uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  uint32_t address = static_cast<uint32_t>(parts.back());
  for (size_t i = 0; i < leading; ++i) address |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  return std::array<uint8_t, 4>{static_cast<uint8_t>(address >> 24),
                                static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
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
  if (literal.find_first_not_of("0123456789abcdefx.") == std::string::npos) {
    if (std::optional<std::array<uint8_t, 4>> loose = ParseLooseV4(literal)) {
      return IsPrivateV4(*loose);
    }
  }
  return false;
}

}  // namespace desktop::tools
