// Catalogue group 6: learning records (study-process records for teachers).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// The required lists carry only unconditional needs: activityType and title to create, id to get,
// nothing to list. Conditional and numeric rules stand in the property descriptions, because the
// schemas declare just types and enums. For example, questionsAttempted 8 with questionsCorrect 9,
// or selfRating 6, fits the declared number type, and snapshotType without snapshot fits the
// required list, though the wording rules each out. The nine activityType values and the two
// recordType values appear in both the create and list rows; a value added only to create could be
// stored under a type that the list filter does not offer.
constexpr internal::LiteralEntry kLearningRecordTools[] = {
    {"learning_record_create",
     "Report one study-process record (学习过程记录) for the current student. Call it at three "
     "moments: when a study session starts (recordType session, endedAt omitted, an "
     "activityType such as learn or practice), again about every 30 minutes while it continues "
     "(a progress checkpoint: what was covered, questions done, anything stuck), and once when "
     "it ends (endedAt and durationMinutes, with difficulties and nextSteps filled). The summary "
     "is a concrete narrative of what the student did and where they struggled: a teacher reads "
     "it to intervene. Send questionsAttempted and questionsCorrect whenever questions were "
     "drilled, and drillId when the episode was a drill (小题练习, from drill_create and "
     "drill_submit) so that its questions and grading land in the record; drillId binds a graded "
     "drill once only. A drill whose purpose is placement is reported with activityType "
     "\"diagnostic\" and empty difficulties, since it is an evaluation; that report also marks "
     "the goal's placement milestone. Returns the stored record with its id.",
     R"json({
	"type": "object",
	"properties": {
		"activityType": {"type": "string", "enum": ["learn", "practice", "review", "test", "mock", "diagnostic", "lecture", "video", "other"], "description": "Kind of work (Required): learn = new material, practice = drilling questions, review = spaced review, test / mock = assessment, diagnostic = placement check (drill purpose placement, evaluation only, difficulties left empty), lecture / video = an agent-generated lecture or a video lesson, other = anything else"},
		"recordType": {"type": "string", "enum": ["session", "progress"], "description": "session = one study episode (default), progress = a checkpoint snapshot of where the student stands"},
		"title": {"type": "string", "description": "One-line headline of the episode (Required), e.g. \"Quadratic equations: factorising practice\""},
		"summary": {"type": "string", "description": "What actually happened, in the student's terms: what was covered, what clicked, what did not (optional; be concrete — a teacher reads it later)"},
		"goalId": {"type": "number", "description": "Learning goal this belongs to (optional; use the id from goal_active). Server fills syllabusId from the goal when omitted"},
		"syllabusId": {"type": "number", "description": "Syllabus being studied (optional)"},
		"chapterId": {"type": "number", "description": "Chapter being studied (optional — the knowledge-map anchor teachers filter by)"},
		"taskId": {"type": "number", "description": "Plan task this episode was done for (optional but important: lets a learn task complete from evidence instead of a guess; the task's goal and chapter fill in automatically)"},
		"startedAt": {"type": "string", "description": "When the episode started: ISO date (2026-11-25) or RFC3339 datetime (optional)"},
		"endedAt": {"type": "string", "description": "When it ended — omit while the session is still running (optional)"},
		"durationMinutes": {"type": "number", "description": "Minutes actually studied (optional; derived from startedAt/endedAt when both are sent)"},
		"questionsAttempted": {"type": "number", "description": "Questions attempted in this episode (optional — the quantitative snapshot)"},
		"questionsCorrect": {"type": "number", "description": "How many of them were correct (optional; must not exceed questionsAttempted)"},
		"difficulties": {"type": "string", "description": "Where the student got stuck, in their words (optional but valuable — this is what a teacher intervenes on)"},
		"nextSteps": {"type": "string", "description": "What the student plans to do next (optional)"},
		"selfRating": {"type": "number", "description": "Student self-assessment 1-5 for this episode (optional)"},
		"drillId": {"type": "number", "description": "Drill to bind (optional): the id drill_create returned, after drill_submit graded it; its questions, answers and analysis travel with the report and become readable through learning_record_get. A drill can be reported only once"},
		"snapshotType": {"type": "string", "enum": ["vocabulary"], "description": "Attach a structured archive of an activity whose items live off the platform (optional): vocabulary = the local vocabulary-card deck as vocabulary_report sends it; leave out for ordinary study sessions"},
		"snapshot": {"type": "object", "description": "The archive matching snapshotType (required when snapshotType is set; at most 64 KB). For vocabulary: {setTitle (required), chapterId, syllabusId, lang, sourceRef, learned: [{word, meaning, example, seen, stability, nextReviewAt, correct, total, lapses}], checked: [{word, meaning, mode, answer, verdict, awarded, score, comment}], dueCount, newCount}; copy words and meanings literally from the deck, never summarised, translated or reordered"}
	},
	"required": ["activityType", "title"]
})json"},
    {"learning_record_get",
     "Get one learning record by id (查看学习过程记录): the answer of learning_record_create or a "
     "row of learning_record_list, with the student's name, the syllabus and chapter titles and "
     "the classes the record belongs to. Use it to re-read the last checkpoint before "
     "continuing a session.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Learning record id from learning_record_create / learning_record_list (Required)"}
	},
	"required": ["id"]
})json"},
    {"learning_record_list",
     "Page through learning records (学习过程记录列表): {list, total}, newest first. The server "
     "scopes them: a student sees their own records, a teacher those of students in the classes "
     "they own or teach (classId for one class, userId for one student), an administrator all. "
     "Filter by recordType, activityType, goalId, chapterId, dateFrom and dateTo. Typical uses: "
     "what did I do this week, review yesterday's notes before continuing, and for a teacher how "
     "a class is actually studying.",
     R"json({
	"type": "object",
	"properties": {
		"userId": {"type": "number", "description": "One student's records (optional; a teacher may read only students enrolled in a class they own or teach, an administrator anyone)"},
		"classId": {"type": "number", "description": "A whole class's records (optional; needs class-manage standing: administrator, class owner or assigned teacher)"},
		"recordType": {"type": "string", "enum": ["session", "progress"], "description": "Filter by record type (optional)"},
		"activityType": {"type": "string", "enum": ["learn", "practice", "review", "test", "mock", "diagnostic", "lecture", "video", "other"], "description": "Filter by activity type (optional)"},
		"goalId": {"type": "number", "description": "Restrict to one goal (optional)"},
		"chapterId": {"type": "number", "description": "Restrict to one chapter (optional)"},
		"dateFrom": {"type": "string", "description": "ISO date lower bound, inclusive (optional)"},
		"dateTo": {"type": "string", "description": "ISO date upper bound, inclusive (optional)"},
		"pageIndex": {"type": "number", "description": "1-based page number (optional)"},
		"pageSize": {"type": "number", "description": "Page size (optional)"}
	},
	"required": []
})json"},
};

}  // namespace

// The table holds views of literals, while the result holds its own strings, so a caller may edit
// or move the returned tools without changing the table or what a later call gives. Each call
// copies the name, description and schema of all three rows again, which makes it cheaper to keep
// the vector than to call once per lookup. A string_view taken from one of the returned tools is
// valid only while that vector, or the Tool moved out of it, is alive and its string unmodified.
std::vector<Tool> LearningRecordTools() { return internal::ToTools(kLearningRecordTools); }

}  // namespace tooldesc
