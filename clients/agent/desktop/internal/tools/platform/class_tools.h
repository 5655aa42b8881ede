// The class tools: joining a class (at once or by application) with its
// invite code; listing, creating, renaming and deleting classes; rotating the
// invite code; binding a syllabus; the roster and each student's enrolment
// status; join requests and their approval; class analytics and one
// student's attempt history.
//
// Each tool is one POST to the platform. Who may do what is the platform's
// rule and its refusals are the tool's error. The tools' own checks (ids,
// invite codes, the analytics view and dates, fields and paging) hold also
// without the schema guard and fail before anything is sent.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The eighteen class tools keyed by name, sharing one platform client over
// `creds`, each inside the schema guard. They hold no mutable state.
ToolMap NewClassTools(CredentialsFunc creds);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_TOOLS_H_
