#include "clients/agent/desktop/internal/tools/attempt_completion.h"

#include "clients/agent/desktop/internal/tools/invalid_input.h"
#include "clients/agent/desktop/internal/tools/registry.h"
#include "engine/tools/interaction/completion_tools.h"

namespace desktop::tools {
namespace {

constexpr char kAttemptCompletionDescription[] =
    "Indicate that you have completed the task and provide a summary.";

constexpr char kAttemptCompletionSchema[] =
    R"({"type":"object","properties":{)"
    R"("result":{"type":"string","description":"Summary of what was accomplished"},)"
    R"("command":{"type":"string","description":"Optional command to showcase result"}},)"
    R"("required":["result"]})";

}  // namespace

AttemptCompletionTool::AttemptCompletionTool()
    : BaseTool(kAttemptCompletion, kAttemptCompletionDescription, kAttemptCompletionSchema) {}

base::Result<std::string> AttemptCompletionTool::Execute(const base::Context&,
                                                         std::string_view input) {
  // The same two arguments as the engine's completion tool.
  engine::tools::AttemptCompletionInput in;
  RETURN_IF_ERROR(internal::DecodeToolInput(input, in));
  return "Task completed.\n\n" + in.result;
}

std::shared_ptr<AttemptCompletionTool> NewAttemptCompletionTool() {
  return std::make_shared<AttemptCompletionTool>();
}

}  // namespace desktop::tools
