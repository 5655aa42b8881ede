// The platform's reply body {code, message, data}, with `data` kept as the
// raw JSON text it was in the reply, so no number loses a digit on the way to
// the model.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ENVELOPE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ENVELOPE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::tools {

struct Envelope {
  int64_t code = 0;  // 0 for success; anything else is a refusal
  std::string message;
  // The member's text exactly as it stood; empty when the reply has no
  // `data`, "null" when it is null.
  std::string data;
};

// Reads a reply body the way a typed decoder fills a record: keys match
// exactly or without regard to ASCII case, a later member replaces an earlier
// one, null leaves a field as it is, other members are ignored. Body JSON null
// is an empty envelope. Fails on malformed JSON, on a body that is no object,
// on a `code` that is no integer and on a `message` that is no text.
base::Result<Envelope> DecodeEnvelope(std::string_view body);

// The text of a refusal: the message without surrounding white space, or
// "HTTP <status>" when that leaves nothing.
std::string HttpMessage(const Envelope& envelope, int http_status);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ENVELOPE_H_
