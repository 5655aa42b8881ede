// The assignment tools: papers published to a class. A teacher publishes a
// paper, lists, closes and deletes assignments and reviews submissions; a
// student lists the assignments of their classes, starts one and submits the
// answers. Each tool is one POST to the platform; grading, deadlines, class
// membership and permissions are the platform's, and its refusals are the
// tool's error. Apart from the deadline and paging the tools check nothing
// themselves: the schema guard has already refused unknown and missing
// arguments.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ASSIGNMENT_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ASSIGNMENT_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The eight tools keyed by name (assignment_create, assignment_list,
// assignment_start, assignment_submit, assignment_close, assignment_delete,
// assignment_submissions, assignment_submission_detail), sharing one platform
// client over `creds`, each inside the schema guard. They hold no mutable
// state.
ToolMap NewAssignmentTools(CredentialsFunc creds);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ASSIGNMENT_TOOLS_H_
