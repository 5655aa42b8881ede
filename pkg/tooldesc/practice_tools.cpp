// Catalogue group 3: practice (practice cards, grading, difficulty calibration).
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// practice_start leaves required empty because its modes need different fields: syllabusId with
// questionCount, questionIds alone, or goalId with questionCount. The practice_grade schema nests
// three objects, each with its own required list, so a submission names its question and each
// answer names its part. An answer is a string even for multiple choice: choosing A and C is sent
// as the text ["A","C"], not as an array. A backslash before a quote differs by column: in a
// description C++ consumes it, while in a raw schema it stays and serves as the JSON escape, so
// text moved between them must be adjusted.
constexpr internal::LiteralEntry kPracticeTools[] = {
    {"practice_start",
     "Start a practice set (开始练习/随堂小练), rendered as a practice card. Three ways to choose "
     "the questions: RANDOM (syllabusId and questionCount, optionally chapterIds; questions "
     "drawn at random from that scope), SELF-SELECT (questionIds: exactly those questions; the "
     "random fields are then ignored) and ADAPTIVE (goalId and questionCount: questions whose "
     "measured difficulty sits about 0.4 logits above the student's ability, spread over the "
     "syllabus in plan order, skipping what was answered in the last 24 hours; falls back to "
     "random). Returns {total, records} with the full questions for the card (answers and "
     "analysis stripped for students). The result renders in the chat as a practice card with a "
     "开始答题 button: present the card and stop, without restating questions, options or parts. "
     "The student answers in the side panel; on submit the card posts the answers into the chat "
     "as a submissions JSON block for practice_grade.",
     R"json({
	"type": "object",
	"properties": {
		"syllabusId": {"type": "number", "description": "Random mode (Required): syllabus to draw questions from"},
		"chapterIds": {"type": "array", "items": {"type": "number"}, "description": "Random mode: restrict the pool to these chapters (optional); each chapter expands to itself and all its sub-chapters, since question bindings are leaf-only"},
		"questionCount": {"type": "number", "description": "Random mode: how many questions to draw (Required)"},
		"questionIds": {"type": "array", "items": {"type": "number"}, "description": "Self-select mode: start practice with EXACTLY these question ids (ignore the random-mode fields when present)"},
		"taskId": {"type": "number", "description": "Plan task this paper is for (optional but recommended when the student works a task card): records how many questions were actually handed out, so the task can complete itself when the chapter was thinner than the estimate"},
		"goalId": {"type": "number", "description": "ADAPTIVE mode, preferred when the student has a goal (optional): questions whose measured difficulty sits near the student's ability band (about 0.4 logits above it), spread over the syllabus in plan order, skipping what was answered in the last 24 hours; needs questionCount; chapterIds narrows the scope; falls back to random when the goal has no measurable items"}
	},
	"required": []
})json"},
    {"calibration_recalc",
     "Recalculate item difficulty from the recorded answers (难度校准), administrators only. "
     "Difficulty is not typed when a question is created but measured from how students did; "
     "the author's tag is a weak prior that the data overrides. This batch is the only writer of "
     "those estimates: it reads the attempts, recomputes the items that gained answers since the "
     "last run and reports {status, items, attempts, measured, calibratedItems, watermark}. It "
     "runs by itself when the estimates are a week old; call it with force=true after importing "
     "history or changing the estimator. Not for students: difficulty is shared.",
     R"json({
	"type": "object",
	"properties": {
		"force": {"type": "boolean", "description": "Recompute every item that has answers instead of only those with new ones (use after an import or an estimator change)"}
	},
	"required": []
})json"},
    {"practice_grade",
     "Grade a practice submission on the server and record it (批改练习). Returns score, "
     "results[] (correctAnswer, studentAnswer, isCorrect, modelAnswer, analyze), recorded "
     "(attempt rows written), stateUpdates (per-chapter mastery and retention change) and "
     "taskCompleted. Always pass goalId (from goal_active) and taskId (from task_stream) when you "
     "have them: that makes the practice count toward mastery, the review schedule and task "
     "progress. Without a goal the server grades but records nothing and says so in `note`; "
     "relay it. Use it whenever answers arrive in the chat: the card's 提交 posts a submissions "
     "JSON block, passed verbatim as submissions; or the student typed the answers. Never "
     "rewrite answers, labels or ids and never grade from guesses. This is a reveal channel: "
     "correct answers and analysis become visible to the student after submission. Answer "
     "formats: single choice \"A\"; multiple choice a JSON array text such as [\"A\",\"C\"]; "
     "true/false \"true\" or \"false\"; gap filling the filled text; free text for subjective "
     "parts.",
     R"json({
	"type": "object",
	"properties": {
		"goalId": {"type": "number", "description": "Learning goal of these answers (optional: with exactly one active goal the server uses it, with several it refuses to record and says so; pass it whenever goal_active returned a goal)"},
		"taskId": {"type": "number", "description": "Task card being worked, from task_stream (optional but important: the answers count toward that task and can complete it; a retried submit does not double-count)"},
		"submissions": {
			"type": "array",
			"description": "One entry per answered question (Required)",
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
								"questionContentId": {"type": "number", "description": "Part key from the practice card or question_get items: the stable item id or the legacy part index (Required)"},
								"answer": {"type": "string", "description": "The answer (Required): single choice \"A\", multiple choice a JSON array such as [\"A\",\"C\"], true/false \"true\" or \"false\", gap filling the filled text, free text for subjective parts"}
							},
							"required": ["questionContentId", "answer"]
						}
					}
				},
				"required": ["questionId", "answers"]
			}
		}
	},
	"required": ["submissions"]
})json"},
};

}  // namespace

// The table is constexpr and therefore complete before any dynamic initialisation, so this can be
// called while another file's globals are being constructed and still see all three rows. Building
// the result allocates the vector and its strings; if an allocation throws, the exception leaves
// this function, the tools copied so far are destroyed and the table is unchanged, so a later call
// starts afresh. No state is written between calls, and concurrent calls only read the table, each
// filling a vector of its own.
std::vector<Tool> PracticeTools() { return internal::ToTools(kPracticeTools); }

}  // namespace tooldesc
