// Reading the account service's replies: the platform's envelope with its
// `data` parsed, and the records inside `data`, decoded the way a standard
// JSON decoder fills a record: unknown keys ignored, null leaves a field at
// its zero value, a value of the wrong type fails.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_ENVELOPE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_ENVELOPE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/auth/client.h"

namespace desktop::auth::internal {

struct Envelope {
  int64_t code = 0;  // 0 for success
  std::string message;
  std::optional<base::json::Value> data;  // absent when the reply has none
};

// The platform's envelope decoder (platformapi/envelope.h), with the account
// client's texts for a body that is no envelope.
base::Result<Envelope> DecodeEnvelope(std::string_view body);
// `data` must be present (null gives the zero record).
base::Result<LoginResult> DecodeLoginResult(const std::optional<base::json::Value>& data);
base::Result<Profile> DecodeProfile(const std::optional<base::json::Value>& data);

}  // namespace desktop::auth::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_ENVELOPE_H_
