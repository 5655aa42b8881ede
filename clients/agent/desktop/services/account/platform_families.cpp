/*
 * Holds one table of factories, each of which turns a credentials function into the tool map of
 * one platform area. Making the table builds no tools: a family's tools come into being only when
 * its entry is called, and each call builds a new map. The entries capture nothing, so the
 * credentials passed in are their only input.
 */
#include "clients/agent/desktop/services/account/platform_families.h"

#include "clients/agent/desktop/internal/tools/platform/account_tools.h"
#include "clients/agent/desktop/internal/tools/platform/admin_user_tools.h"
#include "clients/agent/desktop/internal/tools/platform/assignment_tools.h"
#include "clients/agent/desktop/internal/tools/platform/class_tools.h"
#include "clients/agent/desktop/internal/tools/platform/crud_tools.h"
#include "clients/agent/desktop/internal/tools/platform/drill_tools.h"
#include "clients/agent/desktop/internal/tools/platform/homework_tools.h"
#include "clients/agent/desktop/internal/tools/platform/knowledge_state_tools.h"
#include "clients/agent/desktop/internal/tools/platform/learning_record_tools.h"
#include "clients/agent/desktop/internal/tools/platform/learning_tools.h"
#include "clients/agent/desktop/internal/tools/platform/practice_tools.h"
#include "clients/agent/desktop/internal/tools/platform/question_tools.h"
#include "clients/agent/desktop/internal/tools/platform/rbac_tools.h"
#include "clients/agent/desktop/internal/tools/platform/teacher_application_tools.h"

namespace desktop::services {

using tools::CredentialsFunc;
using tools::ToolMap;

// The table is a function-local static, built once on the first call even when several threads
// arrive together, and the returned reference stays valid for the rest of the run. Each entry
// takes its credentials function by value and moves it on, so a caller that goes through the whole
// list passes a copy to each. A new family needs its header above and one entry here; its place
// matters only if it shares a tool name with another.
const std::vector<PlatformFamily>& PlatformFamilies() {
  // The families share no names; were two to, the later one would win.
  static const std::vector<PlatformFamily> families = {
      [](CredentialsFunc c) -> ToolMap { return tools::NewQuestionTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewPracticeTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewDrillTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewHomeworkTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewCRUDTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewTeacherApplicationTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewLearningTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewLearningRecordTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewClassTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewKnowledgeStateTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewAssignmentTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewAccountTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewAdminUserTools(std::move(c)); },
      [](CredentialsFunc c) -> ToolMap { return tools::NewRBACTools(std::move(c)); },
  };
  return families;
}

}  // namespace desktop::services
