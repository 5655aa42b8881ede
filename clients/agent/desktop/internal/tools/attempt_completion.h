// The desktop's "attempt_completion": keeps the completion signal in the tool
// list of the shared desktop registry. Its result text is what the engine's
// run sees when the model declares the task done.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ATTEMPT_COMPLETION_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ATTEMPT_COMPLETION_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

class AttemptCompletionTool : public BaseTool {
 public:
  AttemptCompletionTool();

  // "Task completed.\n\n" followed by the "result" argument (nothing after
  // the blank line when it is missing); "command" is read and not used.
  // Input that does not decode fails with "invalid input: <decoder's error>".
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

std::shared_ptr<AttemptCompletionTool> NewAttemptCompletionTool();

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ATTEMPT_COMPLETION_H_
