// A stream event read straight from its text, without building a document:
// the deltas of a streamed reply are many and small, and a document per
// event cost more than everything else done per delta.
#ifndef ENGINE_PROVIDER_ANTHROPIC_STREAM_EVENT_READER_H_
#define ENGINE_PROVIDER_ANTHROPIC_STREAM_EVENT_READER_H_

#include <optional>
#include <string_view>

#include "engine/provider/anthropic/wire.h"

namespace engine::provider::anthropic {

// The event in `data` when it is a plain one (its members among "type",
// "index" and "delta", others absent or null) whose text can be read
// directly; nothing when it holds anything left to the document reader
// (message, block, usage or error members, a member that comes twice or in
// another case, a member of the wrong type, an escape or byte the document
// reader repairs, text that is not JSON), which then decides. An event read
// here equals what the document reader gives.
std::optional<StreamEvent> ReadStreamEventDirect(std::string_view data);

}  // namespace engine::provider::anthropic

#endif  // ENGINE_PROVIDER_ANTHROPIC_STREAM_EVENT_READER_H_
