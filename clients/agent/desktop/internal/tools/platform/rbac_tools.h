// The role, permission and tool policy tools: an administrator reads and
// changes which permission slugs each role carries and which slug, gate and
// audience each platform tool needs, which together decide the tools an
// account gets. The arguments go to the platform exactly as the model wrote
// them (the catalogue's guard has already refused unknown and missing ones).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RBAC_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RBAC_TOOLS_H_

#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// role_list, role_get, role_edit, permission_list, tool_policy_list and
// tool_policy_edit keyed by name, each inside the schema guard, on one
// platform client over `creds`.
ToolMap NewRBACTools(CredentialsFunc creds, QuestionClientOptions options = {});

namespace internal {

// Posts the decoded arguments unchanged to `path`. The reply's data must be
// a JSON object (null reads as {}), else "unexpected response: <cause>".
// Without `list_shape` the result is the data text trimmed, as the platform
// wrote it. With it, {"records": list (or records, or []), "total": total
// as given (or the number of records)}, indented by two spaces with sorted
// keys, "<", ">" and "&" escaped, and no trailing line feed.
base::Result<std::string> ForwardPOST(const base::Context& ctx, const QuestionClient& client,
                                      std::string_view path, std::string_view input,
                                      bool list_shape);

}  // namespace internal
}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RBAC_TOOLS_H_
