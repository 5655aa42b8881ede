// Catalogue group 12: knowledge state (per-chapter mastery and the goal summary).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// The schemas are raw strings with the json delimiter because their text contains a closing
// parenthesis followed by a quote, as in (Required)", which would end a plain raw string early.
// The descriptions are ordinary adjacent literals joined by the compiler, so each piece needs its
// own trailing space or two words run together. The twenty names under "Available fields" are
// written out in three rows, due_review, list and get, and a change to one has to be made in the
// others; progress_get has its own list of four. goalId is required throughout, and
// knowledge_state_get also needs chapterId.
constexpr internal::LiteralEntry kKnowledgeStateTools[] = {
    {"knowledge_state_progress_get",
     "Goal-level learning progress (学习进度): coverage (share of the syllabus chapters "
     "touched), mastery (aggregate mastery, 0-1) and stability (retention and stability, 0-1: "
     "how durably it is remembered), plus an optional per-chapter breakdown via fields "
     "[\"chapterStates\"]. Use it for how-am-I-doing answers and at the start of a study session "
     "to pick what to work on. Returns {coverage, mastery, stability}; scoped to the caller's "
     "own goal.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional): chapterStates (the per-chapter breakdown) is the only extra field, left out by default because knowledge_state_list carries the same rows; a field outside the allowed list is an error. Available fields: coverage, mastery, stability, chapterStates"}
	},
	"required": ["goalId"]
})json"},
    {"knowledge_state_due_review",
     "Chapters due for review now (今日待复习): the spaced-repetition scheduler's output for the "
     "goal, the rows whose nextReviewAt has passed, same shape as knowledge_state_list. This is "
     "the review half of the daily loop: take these chapterIds into practice_start, grade with "
     "practice_grade, report with learning_record_create. An empty list means nothing is due, "
     "so drill new material.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Read detail: extra fields beside the defaults. Available fields: id, userId, goalId, chapterId, masteryLevel, stabilityScore, correctCount, totalCount, lastPracticeAt, nextReviewAt, consecutiveCorrect, consecutiveWrong, isCovered, chapter, ability, stabilityDays, itemDifficulty, evidenceCount, lastReviewAt, retention"}
	},
	"required": ["goalId"]
})json"},
    {"knowledge_state_list",
     "Every chapter's knowledge state for a goal (章节掌握度列表): chapterId, masteryLevel (0-1), "
     "stabilityScore, isCovered, correctCount/totalCount, lastPracticeAt, nextReviewAt, "
     "consecutiveCorrect/consecutiveWrong. This is the knowledge map with the learner's real "
     "numbers: use it to choose the weakest chapters to drill, and never invent mastery values. "
     "fields=[\"chapter\"] adds the chapter titles in the same call.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Read detail: extra fields beside the defaults (chapterId, masteryLevel, stabilityScore, isCovered, correctCount, totalCount, lastPracticeAt, nextReviewAt); a field outside the allowed list is an error, not silently dropped. Available fields: id, userId, goalId, chapterId, masteryLevel, stabilityScore, correctCount, totalCount, lastPracticeAt, nextReviewAt, consecutiveCorrect, consecutiveWrong, isCovered, chapter, ability, stabilityDays, itemDifficulty, evidenceCount, lastReviewAt, retention"}
	},
	"required": ["goalId"]
})json"},
    {"knowledge_state_get",
     "One chapter's knowledge state (单章掌握度): the same row as knowledge_state_list, for one "
     "chapterId. Use it before and after practising that chapter to show the change; pair it "
     "with attempt_stats for the per-question detail.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Goal id from goal_active / goal_list (Required)"},
		"chapterId": {"type": "number", "description": "Chapter id to inspect (Required)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Read detail: extra fields beside the defaults. Available fields: id, userId, goalId, chapterId, masteryLevel, stabilityScore, correctCount, totalCount, lastPracticeAt, nextReviewAt, consecutiveCorrect, consecutiveWrong, isCovered, chapter, ability, stabilityDays, itemDifficulty, evidenceCount, lastReviewAt, retention"}
	},
	"required": ["goalId", "chapterId"]
})json"},
};

}  // namespace

// The array converts to a span of const LiteralEntry, which selects the overload that copies the
// schema text as it stands rather than the PropsEntry one that assembles it. The span takes its
// length from the array type, so the four rows give four tools and a new row needs no count
// changed anywhere. The schema text is not parsed on the way: a missing comma or brace inside a
// raw string still compiles and travels on to whoever reads the Tool.
std::vector<Tool> KnowledgeStateTools() { return internal::ToTools(kKnowledgeStateTools); }

}  // namespace tooldesc
