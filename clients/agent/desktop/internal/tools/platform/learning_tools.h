// The learning loop tools: the student's goal for a syllabus and exam date,
// the diagnostic paper, the seven-day plan, the score forecast, the stream of
// today's, overdue and upcoming tasks, study reminders, task completion and
// the history and statistics of answered questions.
//
// Each tool is one POST to the platform. The tools' own checks (ids, dates,
// hours, fields and paging) hold also without the schema guard and fail
// before anything is sent.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_TOOLS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The goal fields a goal_list or goal_active row keeps when no fields are
// asked for.
const std::vector<std::string>& GoalDefaultFields();

// The thirteen learning loop tools keyed by name, sharing one platform client
// over `creds`, each inside the schema guard. They hold no mutable state.
ToolMap NewLearningTools(CredentialsFunc creds);

// The student's own statement that plan task `task_id` is done (the platform
// accepts it without further evidence): {id, confirm: true} posted on a
// client of its own, bounded only by the client's 30-second time-out and not
// by any run. Returns the platform's reply as a tool result. Task 0 fails
// with "taskId is required" and sends nothing. Safe from any thread.
base::Result<std::string> ConfirmTaskComplete(CredentialsFunc creds, uint64_t task_id);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_LEARNING_TOOLS_H_
