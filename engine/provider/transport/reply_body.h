// Reading the parts of a model service's reply that are not the stream: the
// body of a failed reply (capped, since it only feeds an error message) and
// the error of a request that never got a reply.
#ifndef ENGINE_PROVIDER_TRANSPORT_REPLY_BODY_H_
#define ENGINE_PROVIDER_TRANSPORT_REPLY_BODY_H_

#include <cstddef>
#include <string>

#include "base/error/error.h"
#include "base/http/client.h"

namespace engine::provider::transport {

// Error replies are read up to this many bytes.
inline constexpr size_t kMaxErrorBodyBytes = size_t{64} << 10;

// At most `limit` bytes of the rest of the body, followed by " (truncated)"
// when there was more; the rest is dropped.
base::Result<std::string> ReadErrorBody(base::http::ResponseStream& reply,
                                        size_t limit = kMaxErrorBodyBytes);

// A request that got no reply: an HTTPError of status 0 whose text is
// "failed to send request: " and the cause's text, with the cause kept, so the
// retry rule sees the transport failure.
base::Error SendFailure(base::Error cause);

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_REPLY_BODY_H_
