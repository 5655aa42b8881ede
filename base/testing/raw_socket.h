// The few socket calls that tests make by hand (bare clients and listeners
// that see the bytes on the wire), alike on POSIX and Windows.
#ifndef BASE_TESTING_RAW_SOCKET_H_
#define BASE_TESTING_RAW_SOCKET_H_

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace base::testing {

#ifdef _WIN32
using RawSocket = SOCKET;
using SocketLength = int;
inline int LastSocketError() { return WSAGetLastError(); }
inline void CloseSocket(RawSocket socket) { closesocket(socket); }
#else
using RawSocket = int;
using SocketLength = socklen_t;
inline int LastSocketError() { return errno; }
inline void CloseSocket(RawSocket socket) { close(socket); }
#endif

}  // namespace base::testing

#endif  // BASE_TESTING_RAW_SOCKET_H_
