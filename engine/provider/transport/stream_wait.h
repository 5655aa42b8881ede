// How a stream reader waits for its reply body, and the errors that end a
// stream the reader could not read to its end.
#ifndef ENGINE_PROVIDER_TRANSPORT_STREAM_WAIT_H_
#define ENGINE_PROVIDER_TRANSPORT_STREAM_WAIT_H_

#include <chrono>

#include "base/error/error.h"
#include "base/http/client.h"

namespace engine::provider::transport {

// The wait of one Read for the time left until the reader's next deadline:
// whole milliseconds rounded up, and at least one, since a wait of zero would
// be no limit at all.
base::http::Duration ReadWait(std::chrono::steady_clock::duration left);

// "stream idle timeout after 2m0s of inactivity": nothing came for the
// reader's idle limit.
base::Error IdleTimeoutError(std::chrono::milliseconds idle_timeout);

// "error reading stream: " and the cause's text, with the cause kept.
base::Error ReadError(base::Error cause);

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_STREAM_WAIT_H_
