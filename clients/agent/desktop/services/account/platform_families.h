// The platform tool families the program knows, in the order their tables
// are merged into the table of platform tools. Each constructor is given the
// platform credentials function and returns new tools on every call.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_FAMILIES_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_FAMILIES_H_

#include <vector>

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::services {

using PlatformFamily = tools::ToolMap (*)(tools::CredentialsFunc creds);

// One entry per family; a family is added with one line in the .cpp.
const std::vector<PlatformFamily>& PlatformFamilies();

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_FAMILIES_H_
