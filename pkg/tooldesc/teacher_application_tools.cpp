// Catalogue group 9: teacher applications. Unlike most groups these schemas are
// generated from property lists (compact, keys sorted).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/props_json.h"

namespace tooldesc {

// Builds the tools afresh on each call, running PropsJSON once per tool, and returns them by
// value. Required names the vector type that PropsJSON takes as its optional second argument.
// PropsJSON writes those names as given, without comparing them with the property list, so a
// renamed property has to be changed in both places.
std::vector<Tool> TeacherApplicationTools() {
  using Required = std::vector<std::string>;
  // std::nullopt leaves the required key out, whereas an empty Required{} would write an empty
  // array. So teacher_application_status, with no properties, gets
  // {"properties":{},"type":"object"}, and teacher_application_detail gets the id property
  // followed by "required":["id"]. The order of properties here does not reach the output, since
  // keys are sorted. adminNotes is optional when approving but required when rejecting, so the two
  // lists differ on purpose.
  return {
      {"teacher_apply",
       "Apply to become a teacher (申请成为教师): tell the platform why and what teaching "
       "experience you have; an administrator reviews it. Check progress with "
       "teacher_application_status. Requires user:teacher:apply.",
       PropsJSON({{"motivation", "string", "Why you want to teach (required)"},
                  {"experience", "string", "Teaching or tutoring experience (required)"}},
                 Required{"motivation", "experience"})},
      {"teacher_application_status",
       "Check the caller's own teacher application (查询我自己的教师申请状态): status 1 pending, "
       "2 approved, 3 rejected.",
       PropsJSON({}, std::nullopt)},
      {"teacher_application_query",
       "Page through teacher applications for review (管理员分页查询教师申请列表); status=1 is the "
       "pending queue (待审核). Requires admin:teacher-applications:list.",
       PropsJSON({{"userId", "number", "Filter by applicant user ID"},
                  {"status", "number", "Filter by status (1=pending, 2=approved, 3=rejected)"},
                  {"startDate", "string", "Applied-after date, YYYY-MM-DD"},
                  {"endDate", "string", "Applied-before date, YYYY-MM-DD"},
                  {"pageIndex", "number", "Page index (default: 1)"},
                  {"pageSize", "number", "Page size (default: 20)"}},
                 std::nullopt)},
      {"teacher_application_detail",
       "View one teacher application (管理员查看教师申请详情). Requires "
       "admin:teacher-applications:detail.",
       PropsJSON({{"id", "number", "Application ID"}}, Required{"id"})},
      {"teacher_application_approve",
       "Approve a teacher application and grant the teacher role (审批通过教师申请并授予教师角色). "
       "Requires admin:teacher-applications:approve.",
       PropsJSON(
           {{"id", "number", "Application ID"}, {"adminNotes", "string", "Optional review notes"}},
           Required{"id"})},
      {"teacher_application_reject",
       "Reject a teacher application (拒绝教师申请), giving the reason. Requires "
       "admin:teacher-applications:reject.",
       PropsJSON({{"id", "number", "Application ID"},
                  {"adminNotes", "string", "Rejection reason (required)"}},
                 Required{"id", "adminNotes"})},
  };
}

}  // namespace tooldesc
