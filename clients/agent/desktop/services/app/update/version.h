// Version texts as the update manifest and the build stamps spell them
// ("v0.6.38", "0.6.39", "1.2").
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_VERSION_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_VERSION_H_

#include <string>
#include <string_view>

namespace desktop::update {

// Trims white space and removes one leading "v".
std::string NormalizeVersion(std::string_view v);

// -1, 0 or 1. Both are split at "."; each part counts as the decimal number at
// its start (0 when missing or not a number; very long digit runs saturate),
// so 1.2 equals 1.2.0 and 0.6.10 is newer than 0.6.9.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_VERSION_H_
