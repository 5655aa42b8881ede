#include "base/testing/loopback_port.h"

#include <cstdint>

#include "base/testing/raw_socket.h"

namespace base::testing {
namespace {

#ifdef _WIN32
bool SocketsReady() {
  // Winsock counts its users; this one stays for the process's life.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
#else
bool SocketsReady() { return true; }
#endif

}  // namespace

bool AcceptsOnLoopback(int port) {
  if (!SocketsReady()) return false;
  RawSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
  if (fd == INVALID_SOCKET) return false;
#else
  if (fd < 0) return false;
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  CloseSocket(fd);
  return ok;
}

int UnusedLoopbackPort() {
#ifdef _WIN32
  if (!SocketsReady()) return 0;
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return 0;
  int len = sizeof(sockaddr_in);
#else
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  socklen_t len = sizeof(sockaddr_in);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
#ifdef _WIN32
  ::closesocket(fd);
#else
  ::close(fd);
#endif
  return port;
}

}  // namespace base::testing
