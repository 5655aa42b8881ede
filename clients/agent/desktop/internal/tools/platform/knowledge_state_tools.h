// The knowledge state tools: per learning goal, the platform's state of every
// syllabus chapter (mastery, stability, coverage and the review schedule) and
// the goal's summary, read-only, cut down to the fields the model asks for so
// that replies stay small.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_KNOWLEDGE_STATE_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_KNOWLEDGE_STATE_TOOLS_H_

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The fields a chapter row may be asked for (20).
const std::vector<std::string>& KnowledgeStateFields();
// What a chapter row keeps when no fields are asked for (7).
const std::vector<std::string>& KnowledgeStateDefaultFields();
// The fields the goal summary may be asked for (4).
const std::vector<std::string>& KnowledgeProgressFields();

// knowledge_state_list, knowledge_state_get, knowledge_state_due_review and
// knowledge_state_progress_get keyed by name, sharing one platform client
// over `creds`, each inside the schema guard.
ToolMap NewKnowledgeStateTools(CredentialsFunc creds);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_KNOWLEDGE_STATE_TOOLS_H_
