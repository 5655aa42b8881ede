// The platform tool catalogue: 133 entries in fourteen groups.
//
// Each group function returns its entries as a new list on every call (nothing
// is cached; callers may keep or change what they get). A platform tool family
// builds each of its tools from the entry of the same name. AllTools is the
// concatenation of the groups in their fixed order.
#ifndef PKG_TOOLDESC_CATALOGUE_H_
#define PKG_TOOLDESC_CATALOGUE_H_

#include <string>
#include <vector>

#include "pkg/tooldesc/crud_family.h"
#include "pkg/tooldesc/tool.h"

namespace tooldesc {

// Group 1, AllCRUDTools, is declared in crud_family.h.
std::vector<Tool> QuestionTools();            // 2: question bank, 13 entries
std::vector<Tool> PracticeTools();            // 3: practice, 3
std::vector<Tool> HomeworkTools();            // 4: homework, 4
std::vector<Tool> LearningTools();            // 5: learning loop, 13
std::vector<Tool> LearningRecordTools();      // 6: learning records, 3
std::vector<Tool> ClassTools();               // 7: classes, 18
std::vector<Tool> AssignmentTools();          // 8: assignments, 8
std::vector<Tool> TeacherApplicationTools();  // 9: teacher applications, 6
std::vector<Tool> AccountTools();             // 10: own account, 3
std::vector<Tool> AdminUserTools();           // 11: administrator user tools, 8
std::vector<Tool> KnowledgeStateTools();      // 12: knowledge state, 4
std::vector<Tool> DrillTools();               // 13: drills, 4
std::vector<Tool> RBACTools();                // 14: roles and tool policies, 6

// The input schema of user_get: its one property, `fields`, has a description
// that ends with UserFieldsDesc (field_lists.h).
const std::string& UserGetSchema();

// The whole catalogue, group by group in the order above.
std::vector<Tool> AllTools();

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_CATALOGUE_H_
