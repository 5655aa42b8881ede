// Administrator tools over other users' accounts: query, create, edit,
// delete, reset a password, grant and revoke the administrator identity,
// and grant a month of VIP. The platform enforces the permissions each needs;
// its refusals reach the model as the tool's error.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ADMIN_USER_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ADMIN_USER_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The eight tools by name, inside the schema guard, sharing one client.
ToolMap NewAdminUserTools(CredentialsFunc creds, QuestionClientOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ADMIN_USER_TOOLS_H_
