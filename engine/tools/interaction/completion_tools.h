// The two tools that end a run: "attempt_completion" declares the task done
// and returns a framed summary; "plan_mode_respond" returns the model's
// plan-mode answer unchanged. The loop ends the run after either one and
// reads their "result" / "response" argument itself.
#ifndef ENGINE_TOOLS_INTERACTION_COMPLETION_TOOLS_H_
#define ENGINE_TOOLS_INTERACTION_COMPLETION_TOOLS_H_

#include <memory>
#include <string>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kAttemptCompletionName[] = "attempt_completion";
inline constexpr char kPlanModeRespondName[] = "plan_mode_respond";

struct AttemptCompletionInput {
  std::string result;
  std::string command;

  void DescribeFields(FieldList& f) {
    f.Add("result", &result);
    f.Add("command", &command);
  }
};

struct PlanModeRespondInput {
  std::string response;

  void DescribeFields(FieldList& f) { f.Add("response", &response); }
};

class AttemptCompletionTool : public BaseTool {
 public:
  AttemptCompletionTool();
  // Fails with "result is required" for an empty result.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

class PlanModeRespondTool : public BaseTool {
 public:
  PlanModeRespondTool();
  // The response byte for byte; fails with "response is required" when empty.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

std::shared_ptr<AttemptCompletionTool> NewAttemptCompletionTool();
std::shared_ptr<PlanModeRespondTool> NewPlanModeRespondTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_INTERACTION_COMPLETION_TOOLS_H_
