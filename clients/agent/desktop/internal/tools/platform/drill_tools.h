// The drill tools: short sets of easy questions on one knowledge point that
// the model writes itself with the answer key, and that the platform stores,
// grades and shows as a card. The model creates a drill, submits the
// student's answers (with its verdict on each short answer), lists the
// student's drills and flags a generated question as bad or good.
//
// The tools check nothing themselves: the arguments object goes to the
// platform as the model wrote it (numbers in their exact text), and the
// reply's data comes back as the tool's result.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_DRILL_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_DRILL_TOOLS_H_

#include <cstdint>
#include <string>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// drill_create, drill_submit, drill_list and drill_flag keyed by name,
// sharing one platform client over `creds`, each inside the schema guard.
ToolMap NewDrillTools(CredentialsFunc creds);

// Records one vote ("bad" or "good") on question `idx` (0-based) of a drill
// for a caller outside the agent, on a client of its own. All four members
// are always sent, an empty reason too. Only the client's 30-second time-out
// bounds the request. The platform's data is not read.
base::Status FlagDrillItem(CredentialsFunc creds, uint64_t drill_id, int64_t idx,
                           const std::string& vote, const std::string& reason);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_DRILL_TOOLS_H_
