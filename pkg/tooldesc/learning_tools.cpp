// Catalogue group 5: the learning loop (goals, diagnostic, plan, task stream,
// study nudges, forecast, task completion, attempt history).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Rows refer to one another by tool name inside the prose, and some point to tools kept in other
// groups, such as practice_start, practice_grade, drill_create and learning_record_create. Nothing
// ties those mentions to the name fields, so renaming a tool means searching the text of every
// group. The numbers in the prose are part of what a reader of the tool is told: with
// min(estimated, 10), a learn task estimated at 25 minutes closes at 10 recorded minutes and one
// estimated at 6 closes at 6, while 7 weekly hours over six days come to 70 minutes a day.
constexpr internal::LiteralEntry kLearningTools[] = {
    {"goal_list",
     "List the current user's learning goals (学习目标列表), paged. Pass status=active for the "
     "live ones; omit status to list every goal. Returns {list, total}.",
     R"json({
	"type": "object",
	"properties": {
		"status": {"type": "string", "enum": ["active", "completed", "paused", "cancelled"], "description": "Filter by goal status (optional; omitted = all goals)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; 1-based, default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, syllabusId, examDate, targetScore, targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt; a field outside the allowed list is an error). Available fields: id, userId, syllabusId, examDate, targetScore, targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt, createdAt, updatedAt, user, syllabus"}
	},
	"required": []
})json"},
    {"goal_active",
     "Get the current user's ACTIVE learning goals (当前学习目标) as a JSON array. This is the "
     "first step of the learning loop: resolve goalId here before task_stream / "
     "task_generate_plan / attempt_stats / forecast_get. An empty array means the user has no "
     "goal yet, so offer goal_create. Never invent a goalId.",
     R"json({
	"type": "object",
	"properties": {
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, syllabusId, examDate, targetScore, targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt; a field outside the allowed list is an error). Available fields: id, userId, syllabusId, examDate, targetScore, targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt, createdAt, updatedAt, user, syllabus"}
	},
	"required": []
})json"},
    {"goal_create",
     "Create a learning goal (学习目标) for one syllabus and exam date; returns the goal with its "
     "id. After creating it, follow this flow: (1) a placement check: drill_create with purpose "
     "\"placement\" on the PREREQUISITE chapter, 8-12 one-mark easy objective questions, then "
     "drill_submit, then learning_record_create with that drillId and activityType "
     "\"diagnostic\"; (2) task_generate_plan; (3) the day's learn task, taught from zero. "
     "diagnostic_start is not the first step. The server refuses an exam date that is not in "
     "the future, weeklyHours that is not > 0, a mode other than sync or self, and a second "
     "active goal for the same syllabus (one active goal per syllabus).",
     R"json({
	"type": "object",
	"properties": {
		"syllabusId": {"type": "number", "description": "Syllabus the goal is for (Required)"},
		"examDate": {"type": "string", "description": "Exam date (Required): ISO date such as 2026-09-15 or an RFC3339 datetime; must be in the future"},
		"targetScore": {"type": "number", "description": "Target score (optional)"},
		"targetGrade": {"type": "string", "description": "Target grade (optional), e.g. A*, A, B"},
		"weeklyHours": {"type": "number", "description": "Study hours per week (Required; > 0)"},
		"mode": {"type": "string", "enum": ["sync", "self"], "description": "Pace (Required): sync = school pace, self = self-paced"}
	},
	"required": ["syllabusId", "examDate", "weeklyHours", "mode"]
})json"},
    {"diagnostic_start",
     "Build the goal's full calibration paper (校准卷): up to 40 stratified bank items over every "
     "leaf chapter (one easy, one at grade level and a hard one where the bank allows), about 45 "
     "minutes. Only for a student who has already studied the syllabus; a new learner starts "
     "with the placement drill described in goal_create. Returns {status, taskId, itemCount, "
     "questionIds, chapterCount, minutes}; next run practice_start with the questionIds, then "
     "practice_grade, then goal_diagnostic_complete. Idempotent: an open paper is returned again "
     "with status \"already_open\"; a completed goal cannot be re-diagnosed.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"}
	},
	"required": ["goalId"]
})json"},
    {"goal_diagnostic_complete",
     "Complete the goal's diagnostic (完成诊断): fold the calibration paper's recorded answers "
     "into per-chapter ability and stability. Returns {status:\"calibrated\", "
     "chaptersCalibrated, coverageBefore/After, masteryBefore/After, chapters[]}. Refused when "
     "no answers are recorded yet (grade the paper with practice_grade first). A placement drill "
     "is not completed here; it is reported with learning_record_create.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"}
	},
	"required": ["goalId"]
})json"},
    {"task_generate_plan",
     "Make the goal's 7-day plan exist and complete (生成学习计划); idempotent. The weekly hours "
     "are spread over six days at 30-240 minutes a day, each day composed of due reviews "
     "(retention below 90%), the next uncovered chapter in syllabus order, practice on the "
     "weakest chapter, and a chapter test once mastery passes 75%. Every task carries a readable "
     "`reason`. Returns {status: created, updated or unchanged, version, created, superseded, "
     "days, dailyMinutes, phase}. force=true starts a new plan version (pending tasks are "
     "superseded; started or finished work is untouched): use it when the situation changed, "
     "never to refresh the list.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"force": {"type": "boolean", "description": "Start a new plan version (optional; only when the situation changed)"},
		"reason": {"type": "string", "description": "Why the plan changes (optional; one of diagnostic_calibrated, backlog_overflow, mastery_jump, goal_changed, sprint_entered, manual; default manual)"},
		"reasonText": {"type": "string", "description": "One line for the student explaining the change (optional)"}
	},
	"required": ["goalId"]
})json"},
    {"task_stream",
     "The goal's task stream (任务流): todayTasks, upcomingTasks (next 7 days) and overdueTasks. "
     "Each task is {id, type: learn, drill, review, test or mock, title, description, "
     "targetDate, status, chapterId, questionCount, estimatedMinutes}. A learn task is studied "
     "with the student; the other types run practice_start (with the task's chapter in "
     "chapterIds), practice_grade, then task_complete.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"}
	},
	"required": ["goalId"]
})json"},
    {"study_nudge",
     "Decide whether to remind the student to study now (学习提醒) and record the reminder. "
     "Returns {due, nudgeId, kind: overdue, task_due or no_goal, headline, spoken, task, also[], "
     "overdueCount, todayTotal, todayCompleted, actions[], nextEligibleAt, suppressedReason}. "
     "due:false (all_done, quiet_hours, snoozed, dismissed, daily_cap, too_soon, no_work) means "
     "say nothing. The same task on the same student-day gives the same nudgeId. The student's "
     "verdict (accepted, snoozed or dismissed) goes to POST /v1/nudge/respond, which the desktop "
     "sends from the card's buttons. Use `spoken` as given: never restate or recompute it.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id (optional; default: the active goal that finishes first)"},
		"clientNow": {"type": "string", "description": "The student's clock, RFC3339 with offset (optional; missing means the server clock)"},
		"surface": {"type": "string", "description": "Where the reminder shows: desktop or mobile (optional; telemetry only)"},
		"activity": {"type": "string", "enum": ["idle", "running", "answering"], "description": "What the client is doing (optional; telemetry only — clients do not probe while running or answering)"}
	},
	"required": []
})json"},
    {"forecast_get",
     "Predicted exam score for a goal (成绩预测): {percent, p10, p50, p90, confidence: low, "
     "medium or high, evidenceTotal, coveredChapters, coverage, daysToExam, phase, examNodes[]}. "
     "Leaf chapters are weighted by their share of the exam's marks. A low forecast (under 40 "
     "graded answers) is a starting guess; say so. Report percentages only, no grade letters. "
     "Deterministic: the same evidence gives the same forecast.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"includeChapters": {"type": "boolean", "description": "Add the per-chapter breakdown, weakest first (optional)"}
	},
	"required": ["goalId"]
})json"},
    {"plan_get",
     "Explain the goal's plan (学习计划说明): version, phase (diagnose, build, sprint or taper), "
     "days to exam, daily budget, the next 7 days, and the changelog newest first with "
     "reasonCode, reasonText and a metrics snapshot. Use it to answer why the plan looks the way "
     "it does.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"}
	},
	"required": ["goalId"]
})json"},
    {"task_complete",
     "Close a plan task on evidence (完成任务). A paper task completes when its graded parts "
     "reach the paper's size; a learn task when the recorded minutes reach min(estimated, 10), "
     "or on confirm. Returns {status:\"completed\", completedBy} or "
     "{status:\"needs_confirmation\", missing}; on needs_confirmation ask the student whether "
     "they are done and call again with confirm=true only if they say so.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Task id from task_stream (Required)"},
		"learningRecordId": {"type": "number", "description": "Learning record that evidences the work (optional)"},
		"durationMinutes": {"type": "number", "description": "Minutes spent (optional; advisory, clamped by the server)"},
		"confirm": {"type": "boolean", "description": "The student said they are done (optional; always accepted)"}
	},
	"required": ["id"]
})json"},
    {"attempt_list",
     "The student's attempt history (答题记录), one row per graded question part: questionId, "
     "chapterId, isCorrect, studentAnswer, score/maxScore, timeSpentSeconds, attemptedAt. "
     "Narrow it by goal, chapter and date range.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Restrict to one goal (optional)"},
		"chapterId": {"type": "number", "description": "Restrict to one chapter (optional)"},
		"dateFrom": {"type": "string", "description": "ISO date lower bound, inclusive (optional)"},
		"dateTo": {"type": "string", "description": "ISO date upper bound, inclusive (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; 1-based, default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"}
	},
	"required": []
})json"},
    {"attempt_stats",
     "Attempt statistics (答题统计) for a goal or one of its chapters: totalAttempts, "
     "correctAttempts, wrongAttempts, accuracyRate, totalTimeSpent, averageTimePerQ, "
     "totalScore/totalMaxScore.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"chapterId": {"type": "number", "description": "Restrict to one chapter (optional)"}
	},
	"required": ["goalId"]
})json"},
};

}  // namespace

// Tools come out in table order, from goal_list at index 0 to attempt_stats at index 12, so moving
// a row changes the order callers see. ToTools reserves room for all thirteen first, and the
// vector does not reallocate while it fills. Names are not compared on the way: two rows with the
// same name would give two tools, and uniqueness within the group rests on the table. An entry
// with an empty required list, such as goal_active, is copied like the others, and its schema
// still shows the empty array.
std::vector<Tool> LearningTools() { return internal::ToTools(kLearningTools); }

}  // namespace tooldesc
