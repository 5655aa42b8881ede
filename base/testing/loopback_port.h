// A port on 127.0.0.1 where nothing listens: bound by the system, then
// released. For tests that need a refused connection, or a port to start a
// server of their own on, and the check that such a server is up.
#ifndef BASE_TESTING_LOOPBACK_PORT_H_
#define BASE_TESTING_LOOPBACK_PORT_H_

namespace base::testing {

// 0 when the system gives no port.
int UnusedLoopbackPort();

// Whether something accepts connections on 127.0.0.1:`port` now (a server
// started by a test is ready).
bool AcceptsOnLoopback(int port);

}  // namespace base::testing

#endif  // BASE_TESTING_LOOPBACK_PORT_H_
