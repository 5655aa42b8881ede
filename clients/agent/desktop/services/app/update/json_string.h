// Reading a text member of the update files (the manifest, the update state,
// the installation status), where a member that is missing or not a string
// reads as empty: neither file is refused for it.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_JSON_STRING_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_JSON_STRING_H_

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace desktop::update::internal {

// The string member `key` of `object`; empty when it is absent or not a string.
std::string StringAt(const base::json::Value& object, std::string_view key);

}  // namespace desktop::update::internal

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_JSON_STRING_H_
