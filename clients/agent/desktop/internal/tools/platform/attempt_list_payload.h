// The body of a request for a student's answer history, shared by the
// learning loop's attempt list and the class family's per-student attempts.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ATTEMPT_LIST_PAYLOAD_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ATTEMPT_LIST_PAYLOAD_H_

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

// A new object the caller owns and may add to: "goalId" and "chapterId" when
// NumberToUint gives more than 0; "dateFrom" and "dateTo" when non-empty
// texts, through NormalizeDate ("dateTo" to the end of its day), a bad one
// failing with "invalid <key>: <cause>"; then "pageIndex" and "pageSize" from
// PageArgs, always (its errors unchanged).
base::Result<base::json::Object> AttemptListPayload(const Args& args);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ATTEMPT_LIST_PAYLOAD_H_
