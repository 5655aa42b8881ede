// The run of a platform tool that adds nothing of its own: the decoded
// arguments object goes to the platform unchanged (numbers in their exact
// text, lists and objects as written, nothing defaulted or normalised) and
// the reply's data comes back as the result. PostForReply is the same post
// for a body the tool built itself.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_

#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"

namespace desktop::tools {

// DecodeInput of `input` ("invalid input: <cause>"), a POST of that object to
// `path`, then PrettyUnescaped of the reply's data. Empty input sends {}.
base::Result<std::string> PostArgsForReply(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view path, std::string_view input);

// A POST of `body` to `path`, then PrettyUnescaped of the reply's data.
base::Result<std::string> PostForReply(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view path, base::json::Object body);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PASS_THROUGH_RUN_H_
