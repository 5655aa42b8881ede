// The test server's hold on one accepted connection's socket. The server
// library does not hand out its sockets, so a connection is found by its two
// port numbers, in the system's own way on each platform.
#ifndef BASE_TESTING_CONNECTION_SOCKET_H_
#define BASE_TESTING_CONNECTION_SOCKET_H_

#include <cstdint>

namespace base::testing {

// A descriptor (POSIX) or a SOCKET handle (Windows).
using ConnectionSocket = std::intptr_t;
inline constexpr ConnectionSocket kNoConnectionSocket = -1;

// This process's socket of the connection between the two ports, or
// kNoConnectionSocket.
ConnectionSocket FindConnectionSocket(int local_port, int remote_port);

// Ends a connection under the server library's feet, with a reset when asked;
// the library's later writes and its own close stay harmless.
void EndConnection(ConnectionSocket socket, bool reset);

// Whether the peer has closed or reset the connection.
bool PeerGone(ConnectionSocket socket);

}  // namespace base::testing

#endif  // BASE_TESTING_CONNECTION_SOCKET_H_
