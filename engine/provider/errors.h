// Failed model requests and the rule that decides which failures are retried.
#ifndef ENGINE_PROVIDER_ERRORS_H_
#define ENGINE_PROVIDER_ERRORS_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace engine::provider {

// The typed detail of a failed model request, found through an error's chain.
// Status 0 means no response arrived. The error's text is `message`; its
// cause, when any, is the transport failure.
struct HTTPError {
  int status = 0;
  std::string message;
  std::chrono::seconds retry_after{0};

  // True for status 0, 408, 429 and 500 to 599.
  bool Retryable() const;
};

// An error whose text is `e.message`, carrying `e` as detail and `cause` as cause.
base::Error NewHTTPError(HTTPError e, std::optional<base::Error> cause = std::nullopt);

// The first HTTPError in the chain.
std::optional<HTTPError> AsHTTPError(const base::Error& error);

// False for no error and for a cancelled or expired run; an HTTPError's
// Retryable; true for a body cut short and for transport failures; else false.
bool IsRetryable(const base::Error& error);
bool IsRetryable(const std::optional<base::Error>& error);

// The delay of a "Retry-After" header: whole seconds only (a date or any
// other form gives none), at most 300 seconds.
std::chrono::seconds ParseRetryAfter(std::string_view header);

}  // namespace engine::provider

#endif  // ENGINE_PROVIDER_ERRORS_H_
