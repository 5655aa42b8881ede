// Catalogue group 8: class assignments (a paper published to a class, answered
// on a practice card, graded like practice).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Each entry holds a name, a description and a schema text. The raw strings need the json
// delimiter because texts such as "Class ID (Required)" contain a parenthesis followed by a quote,
// which would end a plain raw string early. RulesFromSchema reads just the top level of these
// schemas: for assignment_submit it allows and requires assignmentId and submissions, while the
// nested questionId and answers do not reach the rules. No property here has a minimum, so
// zero_allowed stays empty for the whole group. catalogue_test.cpp pins the entry order, the tab
// indentation and the order of the required names.
constexpr internal::LiteralEntry kAssignmentTools[] = {
    {"assignment_create",
     "Publish a paper to a class as an assignment (发布考试试题). Needs class-manage standing "
     "(the class admin, an assigned teacher of the class or a system administrator). Returns "
     "{id, classId, paperType, paperId, title, deadline, status:\"open\"}.",
     R"json({
	"type": "object",
	"properties": {
		"classId": {"type": "number", "description": "Class ID (Required)"},
		"paperType": {"type": "string", "enum": ["exam", "past", "random"], "description": "Kind of paper (Required)"},
		"paperId": {"type": "number", "description": "Paper ID (Required)"},
		"title": {"type": "string", "description": "Title (optional; default the paper's name)"},
		"deadline": {"type": "string", "description": "Deadline: ISO date or RFC3339 datetime; a bare date means the end of that day (optional)"}
	},
	"required": ["classId", "paperType", "paperId"]
})json"},
    {"assignment_list",
     "List the assignments visible to the caller (考试/作业列表). Without classId a student sees "
     "those of their classes, a teacher those of the classes they manage (administrators all). "
     "Rows {id, className, paperType, paperId, title, deadline, status, submissionCount, "
     "mySubmission?}.",
     R"json({
	"type": "object",
	"properties": {
		"classId": {"type": "number", "description": "Restrict to one class (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"}
	},
	"required": []
})json"},
    {"assignment_start",
     "Open an assignment's questions as a practice card (开始答题): the same {total, records} as "
     "practice_start plus the assignment context; present the card and stop. The card's "
     "submissions are graded with assignment_submit, NEVER practice_grade. Teachers may preview.",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"}
	},
	"required": ["assignmentId"]
})json"},
    {"assignment_submit",
     "Grade and record a submission for the teacher (提交答卷); grading is identical to "
     "practice_grade. Returns {score, total, results, submittedAt}. Refused when the assignment "
     "is closed, the deadline has passed, or the caller is not a member. A re-submission "
     "overwrites the earlier one (latest wins).",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"},
		"submissions": {
			"type": "array",
			"description": "One entry per answered question, the card's submissions block passed verbatim (Required)",
			"items": {
				"type": "object",
				"properties": {
					"questionId": {"type": "number", "description": "Question ID (Required)"},
					"answers": {
						"type": "array",
						"description": "Answers per part (Required)",
						"items": {
							"type": "object",
							"properties": {
								"questionContentId": {"type": "number", "description": "The stable item id or the legacy part index (Required)"},
								"answer": {"type": "string", "description": "The answer (Required)"}
							},
							"required": ["questionContentId", "answer"]
						}
					}
				},
				"required": ["questionId", "answers"]
			}
		}
	},
	"required": ["assignmentId", "submissions"]
})json"},
    {"assignment_close",
     "Close an assignment (关闭考试): no more submissions; existing ones stay readable. Returns "
     "{status:\"closed\", assignmentId}.",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"}
	},
	"required": ["assignmentId"]
})json"},
    {"assignment_delete",
     "Delete an assignment with its submissions (删除考试); irreversible. Returns "
     "{status:\"deleted\", assignmentId}. Prefer assignment_close.",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"}
	},
	"required": ["assignmentId"]
})json"},
    {"assignment_submissions",
     "Who submitted and who did not (谁交了/谁没交): the class roster merged with submission "
     "state, rows {userId, userName, studentStatus, submitted, score, total, submittedAt} in "
     "{list, total, submittedCount}, total being the roster size.",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"}
	},
	"required": ["assignmentId"]
})json"},
    {"assignment_submission_detail",
     "One student's stored answer snapshot (单个学生答题情况): {userId, userName, score, total, "
     "submittedAt, answers[]}, read from storage, never re-derived.",
     R"json({
	"type": "object",
	"properties": {
		"assignmentId": {"type": "number", "description": "Assignment ID (Required)"},
		"userId": {"type": "number", "description": "Student user ID (Required)"}
	},
	"required": ["assignmentId", "userId"]
})json"},
};

}  // namespace

// The static table stays constant, and a caller gets a vector of its own that it may change.
// AllTools places this group after seven others holding 40 + 13 + 3 + 4 + 13 + 3 + 18 = 94
// entries, so assignment_create sits at index 94 and assignment_submission_detail at 101. Adding
// or removing an entry shifts the later groups and must be matched in the name lists and totals of
// catalogue_test.cpp.
std::vector<Tool> AssignmentTools() { return internal::ToTools(kAssignmentTools); }

}  // namespace tooldesc
