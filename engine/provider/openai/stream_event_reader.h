// A stream event read straight from its text, without building a document:
// the events of a streamed reply are many and small, and a document per
// event cost more than everything else done per delta.
#ifndef ENGINE_PROVIDER_OPENAI_STREAM_EVENT_READER_H_
#define ENGINE_PROVIDER_OPENAI_STREAM_EVENT_READER_H_

#include <string_view>

#include "engine/provider/openai/wire.h"

namespace engine::provider::openai {

// The event in `payload` when its text is plain enough to be read directly;
// false when it holds anything left to the document reader (an object where
// a member comes twice or in another case, a member of the wrong type, an
// escape or byte the document reader repairs, text that is not JSON), which
// then decides. An event read here equals what the document reader gives.
bool ReadStreamEventDirect(std::string_view payload, StreamEvent* event);

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_STREAM_EVENT_READER_H_
