// The practice tools: a student answers questions inside the chat.
//
// practice_start picks the questions (exactly the ids given, an adaptive set
// around the student's ability for a goal, or a random draw from a syllabus),
// fetches each question and returns the practice card {records, total} that
// the page shows with its answer panel; when the paper is for a plan task it
// also tells the platform how many questions were handed out. practice_grade
// has the platform grade and record a submissions block, calibration_recalc
// has it re-measure item difficulty.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRACTICE_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRACTICE_TOOLS_H_

#include <cstdint>
#include <vector>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// practice_start, practice_grade and calibration_recalc keyed by name,
// sharing one platform client over `creds`, each inside the schema guard.
ToolMap NewPracticeTools(CredentialsFunc creds);

// The elements of a JSON list read with NumberToUint, keeping those above 0
// in order (so 0, -1 and the text "9" are dropped); nothing for any other
// value, a missing one (nullptr) included.
std::vector<uint64_t> InterfaceIDs(const base::json::Value* value);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PRACTICE_TOOLS_H_
