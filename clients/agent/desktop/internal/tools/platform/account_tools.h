// The signed-in user's own account: reading the profile (user_get), changing
// the basic profile fields (account_update) and the password
// (change_password). They act only on the account whose token the
// credentials carry; other users are the administrator tools' business.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

inline constexpr char kPasswordChangedMessage[] =
    "Password changed successfully (密码修改成功). Every existing web/desktop session is now "
    "invalid — tell the user to log in again with the new password.";

// The three tools by name, inside the schema guard, sharing one client.
ToolMap NewAccountTools(CredentialsFunc creds, QuestionClientOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ACCOUNT_TOOLS_H_
