// Catalogue group 2: the question bank. The descriptions carry the platform's
// question model to the model: records hold metadata, the text and parts live
// in the question document, items are identity, versions guard saves.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Shared passages, joined at compile time into the descriptions below.
#define TOOLDESC_ANSWER_VISIBILITY                                                              \
  "Answer visibility: callers without the question:edit permission receive every read payload " \
  "with answer and analyze stripped; students reveal answers with question_answers_get or by "  \
  "submitting to practice_grade."

// Kept as a macro because adjacent literals are joined only when they are literal tokens; a named
// string constant could not be spliced into a description this way. The text goes into
// question_doc_get and question_doc_save, so an edit changes what both tell the model. It begins
// and ends without a space, so the places that use it supply the separators. The version rule by
// example: a new question is saved with version 0, that save creates the document and returns
// version 1, and the next save sends 1 together with the returned item ids, because an item node
// without its stored id becomes a new sub-question.
#define TOOLDESC_DOC_CONTRACT                                                                     \
  "The document is a single-rooted tree of three node kinds: a text node is a shared stem for "   \
  "its subtree (the root text may be empty and act as a container); an info node is material "    \
  "for its whole subtree (optional scopeRefs lists explicit item ids); an item node is an "       \
  "answerable leaf with label, stem, score, type and answer. A single-part question has an item " \
  "at the root, a composite one a text node. Rendering is pre-order. Shape: {\"root\": {kind, "   \
  "id, label?, content?, stem?, scopeRefs?, children?, item?}}. Item ids are identity: an item "  \
  "node without its stored id (or with an id of another question) becomes a new sub-question "    \
  "and the old row is deleted with its chapter bindings. A save that keeps none of the stored "   \
  "ids is a full rebuild and needs confirmRebuild=true. A save whose item stems and text and "    \
  "info contents are all empty is refused. Versions: a question without a document is at "        \
  "version 0; the first save at version 0 creates the document (documents are never created "     \
  "automatically); every save increments the version and returns it with every assigned item id."

// Spliced into question_create, where the text is written right after the record, and into
// question_doc_save, where it is sent. The type numbers and the type blocks run in the same order,
// so questionTypeId 4 goes with the gapFilling block. Two spellings are easy to get wrong: the
// block key is trueOrFalse although the type is listed as TrueFalse, and its answer is a number,
// so a false statement is answered with 2 and not with 0 or a JSON boolean. The last line carries
// no backslash; a line added below it needs one here, or the macro ends early.
#define TOOLDESC_ITEM_PAYLOAD                                                                   \
  "Item payload (the only place part data lives): score (int), partLabel, subpartLabel, "       \
  "analyze (shown after grading), questionTypeId (1 SingleChoice, 2 MultipleChoice, 3 "         \
  "TrueFalse, 4 GapFilling, 5 ShortAnswer) and exactly one type block: \"singleChoice\" "       \
  "{options: [{\"prefix\", \"content\"}], answer: one letter}; \"multipleChoice\" {options, "   \
  "answer: array of letters}; \"trueOrFalse\" {answer: 1 (true) or 2 (false)}; \"gapFilling\" " \
  "{answer: array}; \"shortAnswer\" {answer: text}. Chapters bind to items, leaf chapters only."

// Rows hold name, description and schema in that order. Adjacent literals merge, so the commas
// alone separate the fields: without the one after a name, name and description would become one
// string. The schemas are raw literals closed by the json delimiter, so quotes need no escaping,
// while tabs and line breaks belong to the text and reindenting changes it. A mandatory parameter
// is marked twice, in its description and in the required array; keep both in step.
// question_item_list has no required array, because its choice between questionId and chapterId is
// stated in prose. stem is retired for question_edit but remains a search filter in question_list.
constexpr internal::LiteralEntry kQuestionTools[] = {
    {"question_list",
     "List questions (试题列表), paged. Narrow by paper: one past paper (pastPaperId, "
     "paperName), a paper code (试卷代码, e.g. \"9700/12\": paperCodeId or paperCodeName) or a "
     "paper series (考季, e.g. \"June 2024\": paperSeriesId or paperSeriesName), or by explicit "
     "ids. A question record holds metadata only: id, difficult (1-5), status (1 normal, 2 "
     "forbidden, 3 deleted), syllabusId, pastPaperId, indexInPastPaper, totalScore, and on "
     "request syllabus, pastPaper and items. The question text is NOT a returned field: "
     "zn_question.stem is the search index over the whole document (filter with stem, read the "
     "text with question_doc_get). Parts are not a separate field either: they are item nodes of "
     "the question document. question_get additionally supports items (stable itemId, label, "
     "path, score, questionType, payload, chapters). A search by a parent chapter expands to its "
     "subtree. " TOOLDESC_ANSWER_VISIBILITY
     " HTML fields may hold raw HTML such as an <img> tag: reproduce it verbatim.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Question ID (optional)"},
		"ids": {"type": "array", "items": {"type": "number"}, "description": "Exactly these questions (optional); combined with the other filters and still paged"},
		"stem": {"type": "string", "description": "Full-text search over the whole question document, answers excluded (optional)"},
		"syllabusId": {"type": "number", "description": "Filter by syllabus ID (optional)"},
		"chapterId": {"type": "number", "description": "Filter by chapter ID (optional; expands to sub-chapters)"},
		"pastPaperId": {"type": "number", "description": "Filter by past paper ID (optional)"},
		"paperSeriesId": {"type": "number", "description": "Filter by paper series ID (optional)"},
		"paperSeriesName": {"type": "string", "description": "Filter by paper series name, substring match, e.g. June 2024 (optional)"},
		"paperCodeId": {"type": "number", "description": "Filter by paper code ID (optional)"},
		"paperCodeName": {"type": "string", "description": "Filter by paper code name, substring match, e.g. 9700/12 (optional)"},
		"difficult": {"type": "number", "description": "Filter by difficulty 1-5 (optional)"},
		"status": {"type": "number", "description": "Filter by status: 1 normal, 2 forbidden, 3 deleted (optional)"},
		"paperName": {"type": "string", "description": "Filter by past paper name (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; default 20)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id; stem and questionContents are not fields, and a field outside the allowed list is an error). Available fields: id, difficult, status, syllabusId, pastPaperId, indexInPastPaper, totalScore, syllabus, pastPaper, items"}
	}
})json"},
    {"question_get",
     "Get one question by ID (根据ID获取试题). Same rules as question_list: the record holds "
     "metadata only; the question text is not a returned field (read it with question_doc_get); "
     "items gives the sub-questions (stable itemId, label, path, score, questionType, payload, "
     "chapters). " TOOLDESC_ANSWER_VISIBILITY
     " HTML fields may hold raw HTML such as an <img> tag: reproduce it verbatim.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Question ID (Required)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id; stem and questionContents are not fields, and a field outside the allowed list is an error). Available fields: id, difficult, status, syllabusId, pastPaperId, indexInPastPaper, totalScore, syllabus, pastPaper, items"}
	},
	"required": ["id"]
})json"},
    {"question_create",
     "Create a question RECORD only (创建新的试题): metadata, no text. Author its text right "
     "after with question_doc_save at version 0 (the first save creates the "
     "document). " TOOLDESC_ITEM_PAYLOAD
     " Images: when the image_upload tool is available, upload the image first and embed the "
     "returned url in an <img> tag; otherwise submit text only.",
     R"json({
	"type": "object",
	"properties": {
		"syllabusId": {"type": "number", "description": "Syllabus ID (Required)"},
		"difficult": {"type": "number", "description": "Difficulty 1-5 (Required)"},
		"pastPaperId": {"type": "number", "description": "Past paper ID (Required)"},
		"indexInPastPaper": {"type": "number", "description": "Question number within the past paper (Required)"}
	},
	"required": ["syllabusId", "difficult", "pastPaperId", "indexInPastPaper"]
})json"},
    {"question_edit",
     "Edit a question's metadata (编辑试题): syllabus, difficulty, past paper and position. Text "
     "and parts are not accepted here: they live in the question document (question_doc_get, "
     "then question_doc_save). Sending a retired parameter (stem, questionContents) is rejected.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Question ID (Required)"},
		"syllabusId": {"type": "number", "description": "Syllabus ID (Required)"},
		"difficult": {"type": "number", "description": "Difficulty 1-5 (Required)"},
		"pastPaperId": {"type": "number", "description": "Past paper ID (Required)"},
		"indexInPastPaper": {"type": "number", "description": "Question number within the past paper (Required)"}
	},
	"required": ["id", "syllabusId", "difficult", "pastPaperId", "indexInPastPaper"]
})json"},
    {"question_delete", "Delete a question (删除试题).",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Question ID (Required)"}
	},
	"required": ["id"]
})json"},
    {"question_add_chapter",
     "Bind chapters to EVERY sub-question of a question (为试题绑定章节), one batch per chapter. "
     "Leaf chapters only: a chapter with sub-chapters is refused. A question without "
     "sub-questions is refused: save its structure first (question_doc_save).",
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "Question ID (Required)"},
		"chapters": {"type": "array", "items": {"type": "number"}, "description": "Leaf chapter IDs to bind (Required)"}
	},
	"required": ["questionId", "chapters"]
})json"},
    {"question_remove_chapter",
     "Remove chapters from every sub-question of a question (解除试题与章节的绑定). A question "
     "without sub-questions is refused: save its structure first (question_doc_save).",
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "Question ID (Required)"},
		"chapters": {"type": "array", "items": {"type": "number"}, "description": "Chapter IDs to unbind (Required)"}
	},
	"required": ["questionId", "chapters"]
})json"},
    {"question_item_list",
     "List sub-questions (小题) with their stable itemIds. Give exactly one of questionId (that "
     "question's sub-questions with their chapter bindings) or chapterId (the sub-questions bound "
     "to that chapter or any sub-chapter, each with a question brief; narrowed by syllabusId, "
     "pastPaperId, difficult and status, and paged). Returns {total, records}; empty items mean "
     "the question has no document yet.",
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "That question's sub-questions with their bindings (optional; give this or chapterId)"},
		"chapterId": {"type": "number", "description": "Sub-questions bound to this chapter or any sub-chapter (optional; give this or questionId)"},
		"syllabusId": {"type": "number", "description": "Chapter mode: filter by syllabus ID (optional)"},
		"pastPaperId": {"type": "number", "description": "Chapter mode: filter by past paper ID (optional)"},
		"difficult": {"type": "number", "description": "Chapter mode: filter by difficulty 1-5 (optional)"},
		"status": {"type": "number", "description": "Chapter mode: filter by status (optional)"},
		"pageIndex": {"type": "number", "description": "Chapter mode: page index (optional; default 1)"},
		"pageSize": {"type": "number", "description": "Chapter mode: page size (optional; default 20)"}
	}
})json"},
    {"question_item_set_chapters",
     "Replace one sub-question's chapter bindings (设置小题章节绑定). Leaf chapters only; an "
     "empty chapters array clears the bindings.",
     R"json({
	"type": "object",
	"properties": {
		"itemId": {"type": "number", "description": "Sub-question (item) ID (Required)"},
		"chapters": {"type": "array", "items": {"type": "number"}, "description": "Chapter IDs that replace the bindings (Required; an empty array clears them; leaf chapters only)"},
		"primaryChapterId": {"type": "number", "description": "Chapter used for attempt logging (optional; default the first of chapters)"}
	},
	"required": ["itemId", "chapters"]
})json"},
    {"question_item_batch_chapters",
     "Add one chapter to, or remove it from, many sub-questions at once (批量小题章节绑定). Leaf "
     "chapters only on add; remove is always allowed.",
     R"json({
	"type": "object",
	"properties": {
		"itemIds": {"type": "array", "items": {"type": "number"}, "description": "Sub-question (item) IDs (Required)"},
		"chapterId": {"type": "number", "description": "Chapter ID (Required)"},
		"action": {"type": "string", "enum": ["add", "remove"], "description": "add or remove (Required)"}
	},
	"required": ["itemIds", "chapterId", "action"]
})json"},
    {"question_doc_get",
     "Read a question's document tree (试题文档结构): the authoritative question, with its text, "
     "its parts and their answers. " TOOLDESC_DOC_CONTRACT
     " A question at version 0 yields a view built from its flat fields, with empty "
     "items. " TOOLDESC_ANSWER_VISIBILITY,
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "Question ID (Required)"},
		"resolve": {"type": "boolean", "description": "Also return each item's contextBlocks with the information scope resolved (optional; default false)"}
	},
	"required": ["questionId"]
})json"},
    {"question_doc_save",
     "Save a question's whole document (保存试题文档). Pass the version from question_doc_get (0 "
     "when the question has no document yet). The reply carries the new version and every "
     "assigned item id: pass both back in the next save. Re-sending a consumed version is "
     "refused as a conflict whose error names the current and the sent version; read the "
     "document again then. " TOOLDESC_DOC_CONTRACT " " TOOLDESC_ITEM_PAYLOAD,
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "Question ID (Required)"},
		"version": {"type": "number", "minimum": 0, "description": "Version from question_doc_get (Required; 0 when no document exists yet)"},
		"doc": {"type": "object", "description": "The whole document, {\"root\": {kind, id, label?, content?, stem?, scopeRefs?, children?, item?}} (Required)"},
		"confirmRebuild": {"type": "boolean", "description": "Acknowledge a full rebuild, a save that keeps none of the stored item ids (optional)"}
	},
	"required": ["questionId", "version", "doc"]
})json"},
    {"question_answers_get",
     "Reveal the answers and analysis of one question (对答案/查解析) for a student, each part "
     "keyed like grading (questionContentId: the item id or the legacy part index). Only when "
     "the student asks for them; never next to a fresh practice set.",
     R"json({
	"type": "object",
	"properties": {
		"questionId": {"type": "number", "description": "Question ID (Required)"}
	},
	"required": ["questionId"]
})json"},
};

#undef TOOLDESC_ANSWER_VISIBILITY
#undef TOOLDESC_DOC_CONTRACT
#undef TOOLDESC_ITEM_PAYLOAD

}  // namespace

// The table has internal linkage, so this function is how its rows leave the file. It passes the
// whole array with no separate count, which means a new row is picked up without a change here.
// The shared passages are already part of the row texts at this point, so undefining their macros
// above does not affect the result. The vector is returned by value and belongs to the caller.
std::vector<Tool> QuestionTools() { return internal::ToTools(kQuestionTools); }

}  // namespace tooldesc
