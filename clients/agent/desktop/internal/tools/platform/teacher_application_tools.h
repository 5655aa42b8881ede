// The teacher application tools: a user applies to become a teacher and
// follows the application (teacher_apply, teacher_application_status); an
// administrator lists, reads, approves (which grants the teacher role) or
// rejects applications (teacher_application_query, _detail, _approve,
// _reject). Who may call which is the platform's rule.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TEACHER_APPLICATION_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TEACHER_APPLICATION_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The six tools keyed by name, each inside the schema guard, on one platform
// client over `creds`.
ToolMap NewTeacherApplicationTools(CredentialsFunc creds, QuestionClientOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TEACHER_APPLICATION_TOOLS_H_
