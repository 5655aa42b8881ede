// The learning record tools: the platform's account of one study episode of a
// student, or a checkpoint within one (what kind of work, a headline and
// narrative, goal, chapter and plan task, times and minutes, question counts,
// difficulties and next steps, a bound drill or an attached archive), which
// teachers read to intervene. The model creates, reads and lists them; who
// may see which record is the platform's rule.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_RECORD_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_RECORD_TOOLS_H_

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// learning_record_create, learning_record_get and learning_record_list keyed
// by name, sharing one platform client over `creds`, each inside the schema
// guard.
ToolMap NewLearningRecordTools(CredentialsFunc creds);

// The body of a new record: the non-empty texts as given; the snapshot
// exactly as given unless null; ids above 0; counts other than 0 (negative
// ones too); startedAt, then endedAt, through NormalizeDate (a date alone is
// its midnight UTC), a bad one failing with "invalid <key>: <cause>".
base::Result<base::json::Object> LearningRecordCreatePayload(const Args& args);

// The body of a record page: ids above 0, non-empty filter texts as given,
// dateFrom (start of its day) before dateTo (end of its day) through
// NormalizeDate, then the paging, always (its errors unchanged).
base::Result<base::json::Object> LearningRecordListPayload(const Args& args);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_RECORD_TOOLS_H_
