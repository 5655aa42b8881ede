// The platform's reply body {code, message, data}, with `data` kept as the
// raw JSON text it was in the reply, so no number loses a digit on the way to
// the model; a caller that wants a value parses it with ParseData.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_ENVELOPE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_ENVELOPE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::platformapi {

struct Envelope {
  int64_t code = 0;  // 0 for success; anything else is a refusal
  std::string message;
  // The member's text exactly as it stood; empty when the reply has no
  // `data`, "null" when it is null.
  std::string data;
};

// The texts of a body that is no envelope. Each client keeps the wording its
// users and logs already know; the defaults are the tools'.
struct EnvelopeTexts {
  std::string_view not_object = "cannot read the reply's body as an object";
  std::string_view code = "cannot read the reply's code as an integer";
  std::string_view message = "cannot read the reply's message as a string";
};

// Reads a reply body the way a typed decoder fills a record: keys match
// exactly or without regard to ASCII case, a later member replaces an earlier
// one (whichever of the two spellings it has), null leaves a field as it is,
// other members are ignored. Body JSON null is an empty envelope. Fails (kind
// kParse) on malformed JSON, on a body that is no object, on a `code` that is
// no integer and on a `message` that is no text.
base::Result<Envelope> DecodeEnvelope(std::string_view body, const EnvelopeTexts& texts = {});

// The envelope's `data` as a value: nullopt when the reply had none, a JSON
// null when it was null.
base::Result<std::optional<base::json::Value>> ParseData(const Envelope& envelope);

// The text of a refusal: the message without surrounding white space, or
// "HTTP <status>" when that leaves nothing.
std::string HttpMessage(const Envelope& envelope, int http_status);

}  // namespace desktop::platformapi

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PLATFORMAPI_ENVELOPE_H_
