// Whether a host is one the upload tools refuse to download from: this
// machine and the local network, judged by the name alone.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRIVATE_HOST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRIVATE_HOST_H_

#include <string_view>

namespace desktop::tools {

// `host` (no port) is trimmed, lower-cased and stripped of one leading "["
// and one trailing "]". True for an empty name, "localhost", a name ending in
// ".localhost" or ".local", and an address literal that is loopback, private
// (10/8, 172.16/12, 192.168/16, fc00::/7), link-local unicast or multicast,
// or unspecified; an IPv4 address in IPv6 form counts as that IPv4 address.
// An IPv6 literal's zone ("%eth0") is ignored, and the numeric IPv4 forms a
// name resolver accepts ("127.1", "2130706433", "0x7f.0.0.1") count as the
// address they stand for. No name is looked up: other names give false.
bool IsPrivateHost(std::string_view host);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRIVATE_HOST_H_
