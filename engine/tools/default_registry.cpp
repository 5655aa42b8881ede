#include "engine/tools/default_registry.h"

#include "engine/tools/ask_followup_question.h"
#include "engine/tools/completion_tools.h"

namespace engine::tools {

std::unique_ptr<Registry> InitDefaultRegistry() {
  auto registry = NewRegistry();
  // Distinct non-empty names: Register cannot fail here.
  (void)registry->Register(ToolInfo{.tool = NewAskFollowupQuestionTool(),
                                    .category = kCategoryInteraction,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = NewPlanModeRespondTool(),
                                    .category = kCategoryInteraction,
                                    .allowed_modes = {kModePlan}});
  (void)registry->Register(ToolInfo{.tool = NewAttemptCompletionTool(),
                                    .category = kCategoryCompletion,
                                    .allowed_modes = {kModePlan, kModeAct}});
  return registry;
}

}  // namespace engine::tools
