// The platform tool families side by side: they are merged into one map of
// built-in tools, so a name may belong to one family only, and each tool
// must describe itself as its catalogue entry does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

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
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

TEST(PlatformFamiliesTest, NamesAreDistinctAndDescribedByTheCatalogue) {
  // Empty credentials are enough because the test reads only names, descriptions and schemas and
  // never executes a tool.
  CredentialsFunc creds = [] { return PlatformCredentials{}; };
  // The labels serve only the failure messages. The list is kept by hand, so a new family is
  // checked here only once it is added.
  const std::vector<std::pair<std::string, ToolMap>> families = {
      {"crud", NewCRUDTools(creds)},
      {"account", NewAccountTools(creds)},
      {"admin_user", NewAdminUserTools(creds)},
      {"assignment", NewAssignmentTools(creds)},
      {"class", NewClassTools(creds)},
      {"drill", NewDrillTools(creds)},
      {"homework", NewHomeworkTools(creds)},
      {"knowledge_state", NewKnowledgeStateTools(creds)},
      {"learning", NewLearningTools(creds)},
      {"learning_record", NewLearningRecordTools(creds)},
      {"practice", NewPracticeTools(creds)},
      {"question", NewQuestionTools(creds)},
      {"rbac", NewRBACTools(creds)},
      {"teacher_application", NewTeacherApplicationTools(creds)},
  };
  std::map<std::string, tooldesc::Tool> catalogue;
  // Using entry.name as the key beside the move is sound: std::move is only a cast, and the
  // contents move in the assignment, after the key has been looked up. If a name came twice, the
  // later entry would replace the earlier.
  for (tooldesc::Tool& entry : tooldesc::AllTools()) catalogue[entry.name] = std::move(entry);

  // Maps each tool name to the first family that built it, across all families.
  std::map<std::string, std::string> owner;
  for (const auto& [family, tools] : families) {
    for (const auto& [name, tool] : tools) {
      SCOPED_TRACE(family + " " + name);
      // emplace leaves an existing entry alone, so on a clash fresh is false and it->second is
      // still the earlier family, which the message then names.
      auto [it, fresh] = owner.emplace(name, family);
      EXPECT_TRUE(fresh) << "also built by " << it->second;
      // The map key and the tool's own name are set separately, so they could drift apart.
      EXPECT_EQ(tool->Name(), name);
      // The skip comes after the checks above, so this tool must still have a unique, matching
      // name.
      if (name == kHomeworkUploadName) continue;  // local tool without an entry
      auto entry = catalogue.find(name);
      // An assertion rather than an expectation, because the lines below dereference entry; a
      // missing entry therefore ends the whole test, while other mismatches let the loop go on.
      ASSERT_NE(entry, catalogue.end()) << "no catalogue entry";
      // Both texts must equal the catalogue's exactly, so a change of wording on one side alone
      // fails here.
      EXPECT_EQ(tool->Description(), entry->second.description);
      EXPECT_EQ(tool->InputSchema(), entry->second.input_schema);
    }
  }
}

}  // namespace
}  // namespace desktop::tools
