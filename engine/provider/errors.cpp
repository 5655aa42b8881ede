/*
 * Wraps a failed model request in a general error and later decides from that error whether to try
 * again. The status travels as typed detail, so the decision still finds it after callers have
 * added context around the error.
 */
#include "engine/provider/errors.h"

#include <algorithm>

namespace engine::provider {

bool HTTPError::Retryable() const {
  return status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

base::Error NewHTTPError(HTTPError e, std::optional<base::Error> cause) {
  std::string message = e.message;
  if (cause) return base::Error::WithCause(std::move(message), std::move(*cause)).WithDetail(e);
  return base::Error(std::move(message)).WithDetail(e);
}

std::optional<HTTPError> AsHTTPError(const base::Error& error) {
  if (const HTTPError* found = error.Find<HTTPError>()) return *found;
  return std::nullopt;
}

bool IsRetryable(const base::Error& error) {
  // Cancellation is tested first, since a cancelled request may also carry a status of 0, which
  // would otherwise count as retryable.
  if (error.IsCanceled()) return false;
  if (auto http = AsHTTPError(error)) return http->Retryable();
  if (error.Is(base::ErrorKind::kUnexpectedEof)) return true;
  return error.Is(base::ErrorKind::kNetwork) || error.Is(base::ErrorKind::kTimeout);
}

bool IsRetryable(const std::optional<base::Error>& error) {
  return error.has_value() && IsRetryable(*error);
}

std::chrono::seconds ParseRetryAfter(std::string_view header) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!header.empty() && is_space(header.front())) header.remove_prefix(1);
  while (!header.empty() && is_space(header.back())) header.remove_suffix(1);
  if (header.empty()) return std::chrono::seconds(0);
  int64_t n = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return std::chrono::seconds(0);
    n = n * 10 + (c - '0');
    // Checking after each digit keeps n far from int64_t overflow however long the header is. Past
    // this bound the result is 0, not the cap: "1000" gives 300, "1073741825" gives 0.
    if (n > 1073741824) return std::chrono::seconds(0);
  }
  return std::chrono::seconds(std::min<int64_t>(n, 300));
}

}  // namespace engine::provider
