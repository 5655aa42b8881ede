// Catalogue group 7: classes (joining, managing, rosters, join requests,
// analytics). Class types: 1 teaching, 2 administrative; a student may be in
// one administrative class at most.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Properties several class tools take, as their schemas write them.
constexpr std::string_view kClassId =
    R"p("classId": {"type": "number", "description": "Class ID (Required)"})p";
// Same description as kClassId but under the key "id", which class_edit and class_delete use; the
// other class-scoped tools take "classId". The two are not interchangeable: the key must match the
// name in the entry's required list, which is "id" for those two. The p delimiter on these raw
// strings is needed because texts such as (Required)" contain a parenthesis followed by a quote,
// which would end a plain raw string early.
constexpr std::string_view kId =
    R"p("id": {"type": "number", "description": "Class ID (Required)"})p";
// Shared by class_remove_student and class_update_student_status, where the user is already a
// member. class_student_attempts and class_add_student also take "userId" but write their own
// property, because their descriptions differ: one asks for a member of the class, the other for
// an account still to be enrolled. Changing the text here does not reach those two.
constexpr std::string_view kStudentId =
    R"p("userId": {"type": "number", "description": "Student user ID (Required)"})p";
// Shared by the approve and reject tools, which take nothing else; the class and user come back in
// their results instead of being asked for.
constexpr std::string_view kRequestId =
    R"p("requestId": {"type": "number", "description": "Join request ID (Required)"})p";
// Used together with kClassPageSize by the four tools that page: class_list, class_students,
// class_student_attempts and class_join_request_list. The stated range and default agree with
// CheckPaging, which turns 0 into 1 and refuses -1, so a change to either side needs the same
// change to the other.
constexpr std::string_view kClassPageIndex =
    R"p("pageIndex": {"type": "number", "description": "Page index (optional; 1-based, at least 1, default 1)"})p";
// The numbers repeat the limits of CheckPaging: 0 becomes 20, 100 is accepted and 101 is refused.
// They are plain text here, so nothing ties them to that code when a limit changes.
constexpr std::string_view kClassPageSize =
    R"p("pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"})p";

}  // namespace

// Builds the class tools from one literal table and converts it in a single call, so adding a tool
// means adding an entry. The table is rebuilt on each call and no state is kept between calls.
// Some facts are written out in several entries and have to be changed together: the student
// statuses 1 to 4 appear in class_students and class_update_student_status, and the join request
// statuses 0 to 2 are spread over class_apply, class_join_request_list and the approve and reject
// tools.
std::vector<Tool> ClassTools() {
  // Each entry holds the tool name, its description, its properties as JSON fragments and the
  // names of the required properties. Each required name must also be a key among that entry's
  // properties, and its description says (Required); class_list requires nothing, so its last list
  // is empty. Adjacent literals join with no separator, so a piece that continues a sentence
  // carries its own trailing space. In the "fields" properties the default names come before
  // "Available fields: " and the full list ends the description, so FieldListFromDesc, given that
  // description, reads just the full list.
  const internal::PropsEntry entries[] = {
      {"class_join",
       "Join a class at once with its invite code, no approval needed (加入班级, student side). "
       "Returns the class {id, name, classType, syllabusId, …}. Refused for an invalid invite "
       "code, when already a member, and by the one-administrative-class rule (a student may be in "
       "one administrative class at most).",
       {R"p("inviteCode": {"type": "string", "description": "The class password, 16 hexadecimal characters (Required; surrounding white space is ignored)"})p"},
       {"inviteCode"}},
      {"class_list",
       "List the caller's classes (班级列表): id, name, classType (1 teaching, 2 administrative), "
       "inviteCode, adminUserId, syllabusId. Non-administrators see only the classes they own or "
       "teach. This is the way to show a teacher an existing class password again.",
       {R"p("classType": {"type": "number", "description": "1 teaching class, 2 administrative class (optional; 0 or omitted = all)"})p",
        kClassPageIndex, kClassPageSize,
        R"p("fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, name, classType, inviteCode, adminUserId, syllabusId; a field outside the allowed list is an error). Available fields: id, name, classType, inviteCode, adminUserId, syllabusId, createdAt, updatedAt, students, adminUser, teachers"})p"},
       {}},
      {"class_create",
       "Create a class (创建班级). Requires the teacher identity; the creator becomes the class "
       "admin. Returns the class with its inviteCode (the class password students type to join): "
       "present it clearly so it can be copied.",
       {R"p("name": {"type": "string", "description": "Class name (Required)"})p",
        R"p("classType": {"type": "number", "description": "1 teaching class, 2 administrative class (optional; default 1; fixed after creation)"})p"},
       {"name"}},
      {"class_edit",
       "Rename a class (修改班级名称). classType is fixed after creation. Returns "
       "{status:\"updated\", id}.",
       {kId, R"p("name": {"type": "string", "description": "New class name (optional)"})p"},
       {"id"}},
      {"class_delete",
       "Delete a class permanently (删除班级). Confirm with the teacher first. Returns "
       "{status:\"deleted\", id}.",
       {kId},
       {"id"}},
      {"class_reset_invite_code",
       "Rotate a class's invite code (重置班级密码): the old code stops working at once. Needs "
       "class-manage standing (the class admin, an assigned teacher of the class or a system "
       "administrator). Returns the class with the new code.",
       {kClassId},
       {"classId"}},
      {"class_students",
       "List a class's students with their enrollment status (班级学生列表): studentStatus 1 "
       "studying (在读), 2 graduated (结业), 3 transferred (转走), 4 dropped (弃科). Returns "
       "{list, total}.",
       {kClassId, kClassPageIndex, kClassPageSize,
        R"p("fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, username, realname, nickname, studentStatus; a field outside the allowed list is an error). Available fields: id, username, realname, nickname, engname, email, mobile, avatar, sex, status, isActive, studentStatus, createdAt, updatedAt, lastLoginId"})p"},
       {"classId"}},
      {"class_remove_student",
       "Remove a student's membership of a class (移除学生); the student's attempt history stays. "
       "Confirm first. Returns {status:\"removed\", classId, userId}.",
       {kClassId, kStudentId},
       {"classId", "userId"}},
      {"class_update_student_status",
       "Set a member's enrollment status (更新学生状态): 1 studying (在读), 2 graduated (结业), 3 "
       "transferred (转走), 4 dropped (弃科). Returns {status:\"updated\", classId, userId}.",
       {kClassId, kStudentId,
        R"p("status": {"type": "number", "description": "Enrollment status 1-4: 1 studying, 2 graduated, 3 transferred, 4 dropped (Required)"})p"},
       {"classId", "userId", "status"}},
      {"class_analytics",
       "Class learning analytics (班级学情) in five views: summary (averages, attempts, active and "
       "at-risk counts), students (per-student rows with isAtRisk and riskReasons), heatmap "
       "(chapter × student mastery), trends (daily {date, totalAttempts, correctAttempts}) and "
       "earlyWarning (at-risk students with reasons and severity). Needs class-manage standing.",
       {kClassId,
        R"p("view": {"type": "string", "enum": ["summary", "students", "heatmap", "trends", "earlyWarning"], "description": "Which view (Required)"})p",
        R"p("startDate": {"type": "string", "description": "Trends: ISO start date (optional; default 30 days before today)"})p",
        R"p("endDate": {"type": "string", "description": "Trends: ISO end date (optional; default today)"})p"},
       {"classId", "view"}},
      {"class_student_attempts",
       "One class member's attempt rows (单个学生的学习记录明细), as attempt_list but for another "
       "user. Needs class-manage standing.",
       {kClassId,
        R"p("userId": {"type": "number", "description": "A member of the class (Required)"})p",
        R"p("chapterId": {"type": "number", "description": "Restrict to one chapter (optional)"})p",
        R"p("dateFrom": {"type": "string", "description": "ISO date lower bound, inclusive; a bare date covers the whole day (optional)"})p",
        R"p("dateTo": {"type": "string", "description": "ISO date upper bound, inclusive; a bare date covers the whole day (optional)"})p",
        kClassPageIndex, kClassPageSize},
       {"classId", "userId"}},
      {"class_bind_syllabus",
       "Bind a syllabus to a teaching class (绑定教学大纲), replacing any earlier binding. Only "
       "classType 1. Returns {status:\"bound\", classId, syllabusId}.",
       {kClassId, R"p("syllabusId": {"type": "number", "description": "Syllabus ID (Required)"})p"},
       {"classId", "syllabusId"}},
      {"class_unbind_syllabus",
       "Clear a class's syllabus binding (解绑教学大纲); idempotent. Returns {status:\"unbound\", "
       "classId}.",
       {kClassId},
       {"classId"}},
      {"class_add_student",
       "Enroll an existing account in a class by user id (添加学生); administrators only (teachers "
       "never see this tool). The one-administrative-class rule applies. Returns "
       "{status:\"added\", classId, userId}.",
       {kClassId,
        R"p("userId": {"type": "number", "description": "User ID to enroll (Required)"})p"},
       {"classId", "userId"}},
      {"class_apply",
       "Apply to join a class (申请加入班级): stored as pending (status 0) for a teacher to "
       "approve. Returns {status:\"applied\", id, classId, userId, message}. Refused for an "
       "invalid code, when already a member, and when a pending request exists.",
       {R"p("inviteCode": {"type": "string", "description": "The class password (Required; white space ignored)"})p",
        R"p("message": {"type": "string", "description": "Message shown to the reviewer (optional)"})p"},
       {"inviteCode"}},
      {"class_join_request_list",
       "List a class's join requests (入班申请列表), newest first: {list, total}. Needs "
       "class-manage standing.",
       {kClassId,
        R"p("status": {"type": "number", "description": "0 pending (default), 1 approved, 2 rejected (optional)"})p",
        kClassPageIndex, kClassPageSize,
        R"p("fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, classId, userId, status, message, createdAt; a field outside the allowed list is an error). Available fields: id, classId, userId, status, message, createdAt, updatedAt, user"})p"},
       {"classId"}},
      {"class_join_request_approve",
       "Approve a join request (通过入班申请): status 1 and enrollment in one step. An "
       "already-handled request is refused; the one-administrative-class rule is checked now. "
       "Returns {status:\"approved\", requestId, classId, userId}.",
       {kRequestId},
       {"requestId"}},
      {"class_join_request_reject",
       "Reject a join request (拒绝入班申请): status 2, not enrolled; the student may apply again. "
       "Returns {status:\"rejected\", requestId, classId, userId}.",
       {kRequestId},
       {"requestId"}},
  };
  // The table is a local array and ends with this function, so the returned tools must not refer
  // to the array itself. The literal texts and the constants above have static storage, so views
  // of them stay valid after the return.
  return internal::ToTools(entries);
}

}  // namespace tooldesc
