#include "engine/tools/defaults/default_registry.h"

#include "engine/tools/command/run_tool.h"
#include "engine/tools/file/ls_tool.h"
#include "engine/tools/file/read_file_tool.h"
#include "engine/tools/file/replace_in_file_tool.h"
#include "engine/tools/file/write_file_tool.h"
#include "engine/tools/interaction/ask_followup_question.h"
#include "engine/tools/interaction/completion_tools.h"
#include "engine/tools/search/glob_tool.h"
#include "engine/tools/search/grep_tool.h"
#include "engine/tools/web/web_fetch_tool.h"
#include "engine/tools/web/web_search_tool.h"
#include "engine/tools/web/web_source_check_tool.h"

namespace engine::tools {

std::unique_ptr<Registry> InitDefaultRegistry() {
  auto registry = NewRegistry();
  // Distinct non-empty names: Register cannot fail here.
  (void)registry->Register(ToolInfo{.tool = NewReadFileTool(),
                                    .category = kCategoryFile,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{
      .tool = NewLsTool(), .category = kCategoryFile, .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = NewWriteFileTool(),
                                    .category = kCategoryFile,
                                    .allowed_modes = {kModeAct},
                                    .requires_confirmation = true});
  (void)registry->Register(ToolInfo{.tool = NewReplaceInFileTool(),
                                    .category = kCategoryFile,
                                    .allowed_modes = {kModeAct},
                                    .requires_confirmation = true});
  (void)registry->Register(ToolInfo{
      .tool = NewGrepTool(), .category = kCategorySearch, .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{
      .tool = NewGlobTool(), .category = kCategorySearch, .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = web::NewWebSearchTool(),
                                    .category = kCategoryNetwork,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = web::NewGetSearchContentTool(),
                                    .category = kCategoryNetwork,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = web::NewWebFetchTool(),
                                    .category = kCategoryNetwork,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = web::NewWebSourceCheckTool(),
                                    .category = kCategoryNetwork,
                                    .allowed_modes = {kModePlan, kModeAct}});
  (void)registry->Register(ToolInfo{.tool = NewRunTool(),
                                    .category = kCategoryCommand,
                                    .allowed_modes = {kModeAct},
                                    .requires_confirmation = true});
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
