// Catalogue group 4: marked paper homework. The page upload tool has no entry:
// its arguments are not validated.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// The create text sets out an order that the model must follow, since later steps use earlier
// results: the objects from homework_upload become pages, and the chosen syllabus limits which
// chapters may be bound. In the pages items only url is required, so the other upload details may
// be missing. Counts such as 1-30 pages and 1-60 questions are prose, not schema keywords. A
// question worth 3 marks and awarded 2 is partial credit, so isCorrect is left out rather than
// sent as false. The json raw-string delimiter is needed because texts like "(Required)" put a
// quote right after a parenthesis.
constexpr internal::LiteralEntry kHomeworkTools[] = {
    {"homework_create",
     "Store a marked paper homework (作业批改) that has no question-bank rows behind it. The "
     "flow is mandatory: (1) upload every page with homework_upload and use the returned objects "
     "as pages; (2) resolve the syllabus (every homework binds exactly one); (3) read the "
     "chapters with chapter_list and bind every question to at least one; (4) show the "
     "extraction to the student with the chosen syllabus and chapters and get confirmation; (5) "
     "only then call this tool. Read a PDF with the read tool first; turn a scan into page images "
     "with the run tool and read it page by page. The server refuses a question without a "
     "chapter, a chapter of another syllabus, an awarded mark above the question's score, and a "
     "missing evaluation. Subject text stays in English. A re-marking is stored as a new review.",
     R"json({
	"type": "object",
	"properties": {
		"userId": {"type": "number", "description": "The student (optional; omit for your own paper; a teacher submitting for a student passes it with classId)"},
		"classId": {"type": "number", "description": "Class of the student (required when a teacher submits for a student; a class bound to a syllabus forces that syllabus)"},
		"syllabusId": {"type": "number", "description": "Syllabus of the homework (Required)"},
		"title": {"type": "string", "description": "Title (optional; default the syllabus name and today's date)"},
		"pages": {
			"type": "array",
			"description": "1-30 uploaded pages, the objects homework_upload returned (Required)",
			"items": {
				"type": "object",
				"properties": {
					"url": {"type": "string", "description": "Public url returned by homework_upload (Required)"},
					"name": {"type": "string", "description": "File name (optional)"},
					"kind": {"type": "string", "enum": ["image", "pdf"], "description": "Page kind (optional)"},
					"size": {"type": "number", "description": "Size in bytes (optional)"},
					"width": {"type": "number", "description": "Width in pixels (optional)"},
					"height": {"type": "number", "description": "Height in pixels (optional)"}
				},
				"required": ["url"]
			}
		},
		"questions": {
			"type": "array",
			"description": "1-60 extracted questions (Required)",
			"items": {
				"type": "object",
				"properties": {
					"stem": {"type": "string", "description": "Question text as on the paper (Required)"},
					"type": {"type": "string", "description": "single_choice, multiple_choice, true_false, fill_blank or short_answer; free text accepted, display only (optional)"},
					"chapterIds": {"type": "array", "items": {"type": "number"}, "description": "At least one chapter, all of the homework's syllabus (Required)"},
					"primaryChapterId": {"type": "number", "description": "Main chapter (optional; default chapterIds[0])"},
					"studentAnswer": {"type": "string", "description": "The student's answer verbatim; empty when left blank (Required)"},
					"referenceAnswer": {"type": "string", "description": "Reference answer in English (optional)"},
					"isCorrect": {"type": "boolean", "description": "Whether the answer is correct (optional; omit when partially credited)"},
					"awarded": {"type": "number", "description": "Marks awarded, 0 to score (Required when the question is worth more than 0)"},
					"score": {"type": "number", "description": "Marks the question is worth (optional; default 1)"},
					"comment": {"type": "string", "description": "Marking comment in English (optional)"}
				},
				"required": ["stem", "chapterIds", "studentAnswer", "awarded"]
			}
		},
		"evaluation": {"type": "string", "description": "Overall feedback in English that names chapters (Required)"}
	},
	"required": ["syllabusId", "pages", "questions", "evaluation"]
})json"},
    {"homework_list",
     "List the homework the caller can see (作业列表), newest first: {list, total} of summaries "
     "(homeworkId, title, studentName, className, syllabusName, score/total, questionCount, "
     "submittedAt, pages). A student sees their own; a teacher also the classes they manage, "
     "only for each class's bound syllabus (其他考纲不可查看). No questions: read one with "
     "homework_get.",
     R"json({
	"type": "object",
	"properties": {
		"classId": {"type": "number", "description": "Filter by class ID (optional)"},
		"syllabusId": {"type": "number", "description": "Filter by syllabus ID (optional)"},
		"userId": {"type": "number", "description": "Filter by student user ID (optional)"},
		"dateFrom": {"type": "string", "description": "Submitted on or after, YYYY-MM-DD (optional)"},
		"dateTo": {"type": "string", "description": "Submitted on or before, YYYY-MM-DD; the whole day counts (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; default 20)"}
	}
})json"},
    {"homework_get",
     "Get one homework submission in full (作业详情): pages, every extracted question with the "
     "student's answer, mark, comment and chapter names, the evaluation, the score and the "
     "teacher's annotation. Same access rule as homework_list.",
     R"json({
	"type": "object",
	"properties": {
		"homeworkId": {"type": "number", "description": "Homework ID (Required)"}
	},
	"required": ["homeworkId"]
})json"},
    {"homework_note",
     "Add the TEACHER's own annotation to a homework (老师批注). It never rewrites the marks or "
     "the score: different marks call for a new marking (homework_create). Only the class's "
     "teacher (for the class's syllabus) or an administrator may annotate, and a private "
     "submission only an administrator.",
     R"json({
	"type": "object",
	"properties": {
		"homeworkId": {"type": "number", "description": "Homework ID (Required)"},
		"note": {"type": "string", "description": "The annotation text (Required)"}
	},
	"required": ["homeworkId", "note"]
})json"},
};

}  // namespace

// Builds a new vector from the table on each call, so callers may change their copy without
// touching the literals. The tools are linked through their ids: homework_list returns the
// homeworkId that homework_get and homework_note require. homework_list has no required key at
// all, as each of its filters is optional. homework_note carries only an id and a text, with no
// property for marks, which matches its promise not to rewrite them; a new marking goes through
// homework_create. Keep the access wording of homework_list and homework_get together, because the
// second refers to the first instead of repeating the rule.
std::vector<Tool> HomeworkTools() { return internal::ToTools(kHomeworkTools); }

}  // namespace tooldesc
