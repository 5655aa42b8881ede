// Transport failures of the account client, worded in Chinese for the user:
// a name that does not resolve, a refused connection, a time-out, or any
// other network failure, each naming the server address (its user name and
// password left out) and followed by a block of things to check.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_NETWORK_ERROR_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_NETWORK_ERROR_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::auth {

// The block appended to every classified failure: two line feeds, "请确认："
// and three indented lines naming the development start command and address.
std::string NetworkHint();

// The user's error for `cause`, a transport failure of a request to
// `base_url`. The cause stays in the chain (its kind can be tested).
base::Error ClassifyNetworkError(const base::Error& cause, std::string_view base_url);

}  // namespace desktop::auth

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_NETWORK_ERROR_H_
