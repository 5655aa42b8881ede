/*
 * Joins the lists of the group functions into one catalogue, whose order follows the function
 * table below.
 */
#include "pkg/tooldesc/catalogue.h"

#include <iterator>

namespace tooldesc {

std::vector<Tool> AllTools() {
  using Group = std::vector<Tool> (*)();
  static constexpr Group kGroups[] = {
      AllCRUDTools,  QuestionTools,   PracticeTools,
      HomeworkTools, LearningTools,   LearningRecordTools,
      ClassTools,    AssignmentTools, TeacherApplicationTools,
      AccountTools,  AdminUserTools,  KnowledgeStateTools,
      DrillTools,    RBACTools,
  };
  std::vector<Tool> all;
  for (Group group : kGroups) {
    std::vector<Tool> tools = group();
    // Moving the strings is fine because tools is a local list that is dropped after this step.
    all.insert(all.end(), std::make_move_iterator(tools.begin()),
               std::make_move_iterator(tools.end()));
  }
  return all;
}

}  // namespace tooldesc
