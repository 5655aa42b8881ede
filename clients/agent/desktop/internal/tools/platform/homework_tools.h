// The homework tools: a student's paper homework (photographed or scanned
// pages), marked by the model and kept on the platform. homework_upload puts
// one page on the platform; homework_create stores a submission with its
// pages, the extracted questions with the student's answers, the marks and
// an evaluation; homework_list and homework_get read submissions back;
// homework_note adds or clears the teacher's annotation. Who may see or
// annotate what is the platform's rule.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_TOOLS_H_

#include "clients/agent/desktop/internal/tools/platform/homework_upload_tool.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The five tools keyed by name, each inside the schema guard: the four
// catalogue tools (homework_create, homework_list, homework_get,
// homework_note), which send their arguments unchanged, on one platform
// client over `creds`, and homework_upload over the same credentials with
// its own 90-second HTTP client.
ToolMap NewHomeworkTools(CredentialsFunc creds, HomeworkUploadOptions upload_options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_HOMEWORK_TOOLS_H_
