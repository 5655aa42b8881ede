// The run of a platform tool that adds nothing of its own: the decoded
// arguments object goes to the platform unchanged (numbers in their exact
// text, lists and objects as written, nothing defaulted or normalised) and
// the reply's data comes back as the result.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_

#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"

namespace desktop::tools {

// DecodeInput of `input` ("invalid input: <cause>"), a POST of that object to
// `path`, then PrettyUnescaped of the reply's data. Empty input sends {}.
base::Result<std::string> PostArgsForReply(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view path, std::string_view input);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_
