// Catalogue group 13: drills (micro-drills the model authors, grading, flags).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Each entry holds a tool name, its description and its schema as raw JSON text. The json
// delimiter is needed because the texts contain a closing parenthesis followed by a quote, as in
// "(Required)", which would end a plain raw string early. The compiler does not check the JSON, so
// a stray comma still builds. Limits such as 1-20 questions and 40 characters are prose, not
// schema keywords, and stand in both the drill_create description and its properties; change them
// together. The item's answers property is absent from its required list because short_answer
// questions use keyPoints instead.
constexpr internal::LiteralEntry kDrillTools[] = {
    {"drill_create",
     "Author a micro-drill (小题练习): 1-20 short, easy questions on ONE knowledge point, with "
     "the answer key. It renders as a drill card: present the card and stop. The student's "
     "answers come back as a JSON block for drill_submit. Server rules: each stem is one "
     "knowledge point and at most 40 characters; every question needs an explanation; "
     "single_choice has exactly one answer; multiple_choice at least 2 correct options (graded "
     "all-or-nothing); fill_blank lists every accepted spelling, canonical first; short_answer "
     "needs at least 2 keyPoints. A placement drill (purpose \"placement\": 8-12 one-mark "
     "objective questions on the prerequisite chapter) is archived but never moves mastery or "
     "coverage.",
     R"json({
	"type": "object",
	"properties": {
		"title": {"type": "string", "description": "Drill title naming the knowledge point (Required)"},
		"goalId": {"type": "number", "description": "Goal this drill serves (optional)"},
		"syllabusId": {"type": "number", "description": "Syllabus anchor (optional)"},
		"chapterId": {"type": "number", "description": "Chapter anchor (optional)"},
		"difficulty": {"type": "string", "enum": ["easy", "medium", "hard"], "description": "Difficulty (optional; default easy)"},
		"purpose": {"type": "string", "enum": ["practice", "placement"], "description": "practice (default) or placement: a placement check on the prerequisite chapter, archived but never moving mastery or coverage (optional)"},
		"questions": {
			"type": "array",
			"description": "1-20 questions (Required)",
			"items": {
				"type": "object",
				"properties": {
					"type": {"type": "string", "enum": ["single_choice", "multiple_choice", "true_false", "fill_blank", "short_answer"], "description": "Question type (Required)"},
					"stem": {"type": "string", "description": "One knowledge point, at most 40 characters (Required)"},
					"options": {"type": "array", "description": "2-6 options for choice questions (optional)", "items": {"type": "object", "properties": {"prefix": {"type": "string", "description": "Option letter"}, "content": {"type": "string", "description": "Option text"}}, "required": ["prefix", "content"]}},
					"answers": {"type": "array", "items": {"type": "string"}, "description": "The key (required except for short_answer): single_choice one letter, multiple_choice every correct letter (graded all-or-nothing), true_false true or false, fill_blank every accepted spelling, canonical first"},
					"keyPoints": {"type": "array", "items": {"type": "string"}, "description": "short_answer rubric: at least 2 key points (optional for other types)"},
					"explanation": {"type": "string", "description": "Why the answer is right, shown only after grading (Required)"},
					"score": {"type": "number", "description": "Marks (optional; default 1, at most 10)"}
				},
				"required": ["type", "stem", "explanation"]
			}
		}
	},
	"required": ["title", "questions"]
})json"},
    {"drill_submit",
     "Submit a drill's answers for grading (提交小题练习). The server grades the objective items "
     "and takes your verdict for every short_answer item (subjective). Returns "
     "score/maxScore/correctCount and per-item results (studentAnswer, answers, isCorrect, "
     "awarded, explanation, comment), shown as a score card. Then report the episode with "
     "learning_record_create and this drillId (once only).",
     R"json({
	"type": "object",
	"properties": {
		"drillId": {"type": "number", "description": "Drill id from drill_create (Required)"},
		"answers": {
			"type": "array",
			"description": "The student's answers (Required)",
			"items": {"type": "object", "properties": {"idx": {"type": "number", "description": "Question index, 0-based (Required)"}, "answer": {"type": "string", "description": "The student's answer (optional; empty when left blank)"}}, "required": ["idx"]}
		},
		"timeSpentSeconds": {"type": "number", "description": "Time spent on the drill in seconds (optional)"},
		"subjective": {
			"type": "array",
			"description": "Your verdict on every short_answer item (optional)",
			"items": {
				"type": "object",
				"properties": {
					"idx": {"type": "number", "description": "Question index, 0-based (Required)"},
					"verdict": {"type": "string", "enum": ["correct", "partial", "wrong"], "description": "Verdict (Required)"},
					"awarded": {"type": "number", "description": "Marks awarded, 0 to the question's score (Required; the server snaps correct to full and wrong to 0)"},
					"comment": {"type": "string", "description": "Feedback for the student (optional)"}
				},
				"required": ["idx", "verdict", "awarded"]
			}
		}
	},
	"required": ["drillId", "answers"]
})json"},
    {"drill_list",
     "List the student's own drills (小题练习列表), newest first: {list, total} of summaries "
     "(drillId, title, status, itemCount, correctCount, score/maxScore, timeSpentSeconds, goal "
     "and chapter anchors, timestamps). No question text.",
     R"json({
	"type": "object",
	"properties": {
		"status": {"type": "string", "enum": ["open", "submitted", "recorded"], "description": "Filter by drill status (optional)"},
		"goalId": {"type": "number", "description": "Restrict to one goal (optional)"},
		"chapterId": {"type": "number", "description": "Restrict to one chapter (optional)"},
		"dateFrom": {"type": "string", "description": "ISO date lower bound on creation, inclusive (optional)"},
		"dateTo": {"type": "string", "description": "ISO date upper bound on creation, inclusive (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; 1-based, default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"}
	},
	"required": []
})json"},
    {"drill_flag",
     "Vote on one generated drill question (标记题目): bad for a wrong key, an ambiguous or "
     "off-the-point question or an unanswerable one, good for a good one. It never changes a "
     "score. One vote per question; the last one wins.",
     R"json({
	"type": "object",
	"properties": {
		"drillId": {"type": "number", "description": "Drill id (Required)"},
		"idx": {"type": "number", "minimum": 0, "description": "Question index, 0-based (Required)"},
		"vote": {"type": "string", "enum": ["bad", "good"], "description": "Vote (Required)"},
		"reason": {"type": "string", "description": "What is wrong: wrong key, ambiguous, off the point, unanswerable (optional)"}
	},
	"required": ["drillId", "idx", "vote"]
})json"},
};

}  // namespace

// Converts the table on every call and returns the tools by value. No count is passed, so an entry
// added to the table needs no change here. The table has internal linkage, which makes this
// function the way other source files reach it. The entries refer to one another: drill_create
// yields the drillId that drill_submit and drill_flag require, and both of those address questions
// by a 0-based idx, so a 20-question drill runs from 0 to 19. Pages in drill_list count from 1
// instead, so keep the two conventions apart when editing the texts.
std::vector<Tool> DrillTools() { return internal::ToTools(kDrillTools); }

}  // namespace tooldesc
