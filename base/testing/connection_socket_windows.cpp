// SOCKETs are handles of the process, so the connection is found by trying
// each handle value with getsockname and getpeername (a handle that is no
// socket just fails them).
#include <winsock2.h>
// ws2tcpip.h needs winsock2.h first.
#include <ws2tcpip.h>

#include "base/testing/connection_socket.h"

namespace base::testing {
namespace {

// Handle values are multiples of four; a test process holds far fewer.
constexpr std::intptr_t kLastHandle = 1 << 16;

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return -1;
}

}  // namespace

ConnectionSocket FindConnectionSocket(int local_port, int remote_port) {
  for (std::intptr_t value = 4; value <= kLastHandle; value += 4) {
    auto s = static_cast<SOCKET>(value);
    sockaddr_storage local{};
    sockaddr_storage remote{};
    int local_len = sizeof(local);
    int remote_len = sizeof(remote);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (PortOf(local) != local_port) continue;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&remote), &remote_len) != 0) continue;
    if (PortOf(remote) == remote_port) return value;
  }
  return kNoConnectionSocket;
}

// The handle stays open for the library to close: closing it here would let
// its number go to a new socket that the library's close then ends. So the
// connection ends here in an orderly way, and a reset follows only at the
// library's close, through the zero linger.
void EndConnection(ConnectionSocket socket, bool reset) {
  if (socket == kNoConnectionSocket) return;
  auto s = static_cast<SOCKET>(socket);
  if (reset) {
    linger lg{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof(lg));
  }
  shutdown(s, SD_BOTH);
}

bool PeerGone(ConnectionSocket socket) {
  if (socket == kNoConnectionSocket) return false;
  auto s = static_cast<SOCKET>(socket);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  // Readable: either a request's bytes or the peer's end of stream.
  char byte = 0;
  return (p.revents & POLLRDNORM) != 0 && recv(s, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace base::testing
