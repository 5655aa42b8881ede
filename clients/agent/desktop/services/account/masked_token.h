// The sign-in token never reaches the page: the page sees this fixed text in
// its place, and every call that takes a token back from the page (settings
// save, start-up sign-in, credentials) replaces the mask by the token stored
// in the settings file.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_MASKED_TOKEN_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_MASKED_TOKEN_H_

#include <string>
#include <string_view>

#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::services {

inline constexpr char kMaskedToken[] = "********";

// The mask for a stored token, "" for none.
std::string MaskToken(std::string_view token);

// `given` itself, or the token the settings file holds when `given` is the
// mask ("" when the file holds none or cannot be read: the mask is never used
// as a token).
std::string UnmaskToken(std::string_view given, const config::Environment& env);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_MASKED_TOKEN_H_
