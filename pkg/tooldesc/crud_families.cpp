// The eight catalogue-record families. Descriptions and property texts are
// what the model reads; "Available fields:" in the list and get descriptions
// is also the list of fields the record tools accept.
#include "pkg/tooldesc/crud_family.h"

namespace tooldesc {

// Declares each family as data only; CRUDTools turns a record into five tools, so another family
// needs another record here and no new code. The designated initialisers must follow the member
// order of CRUDFamily, because C++20 rejects any other order. Every name in a required list also
// appears in the matching property list, and a rename has to touch both. The word "(Required)"
// inside a property text does not make the property required; only the required list does. The
// "Available fields:" wording is the same in a family's list and get texts, so change a field name
// in both.
std::vector<CRUDFamily> CRUDFamilies() {
  // Leave pageIndex, pageSize and fields out of list_props, since ListSchema adds them itself. For
  // example, qualification has paging on and one filter, which gives pageIndex, pageSize,
  // organisationId, fields and no required names. exam_node is the one family with paging off, so
  // its list takes just syllabusId and fields. An empty list_required means that every filter is
  // optional; chapter and exam_node instead demand syllabusId. Edit requirements differ too:
  // organisation needs id and name, past_paper needs all seven of its properties, and the other
  // six families need only id, so a partial edit passes their schema.
  return {
      {
          .prefix = "organisation",
          .list_desc = "List all exam organisations (考试局列表). Available fields: id, name",
          .get_desc =
              "Get an exam organisation by ID (根据ID获取考试局). Available fields: id, name",
          .create_desc = "Create a new exam organisation (创建新的考试局)",
          .edit_desc = "Edit an exam organisation (编辑考试局)",
          .delete_desc = "Delete an exam organisation (删除考试局)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Organisation ID",
          .delete_id_desc = "Organisation ID",
          .list_paging = true,
          .list_props = {},
          .list_required = {},
          .create_props = {{"name", "string", "Organisation name"}},
          .create_required = {"name"},
          .edit_props = {{"id", "number", "Organisation ID"},
                         {"name", "string", "New organisation name"}},
          .edit_required = {"id", "name"},
      },
      {
          .prefix = "qualification",
          .list_desc =
              "List all qualifications (考试列表). Available fields: id, name, organisationId",
          .get_desc = "Get a qualification by ID (根据ID获取考试). Available fields: id, name, "
                      "organisationId",
          .create_desc = "Create a new qualification (创建新的考试)",
          .edit_desc = "Edit a qualification (编辑考试)",
          .delete_desc = "Delete a qualification (删除考试)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Qualification ID",
          .delete_id_desc = "Qualification ID",
          .list_paging = true,
          .list_props = {{"organisationId", "number", "Filter by organisation ID"}},
          .list_required = {},
          .create_props = {{"name", "string", "Qualification name"},
                           {"organisationId", "number", "Organisation ID"}},
          .create_required = {"name", "organisationId"},
          .edit_props = {{"id", "number", "Qualification ID"},
                         {"name", "string", "New qualification name"},
                         {"organisationId", "number", "Organisation ID"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "syllabus",
          .list_desc =
              "List all syllabuses (考纲列表). Available fields: id, name, code, qualificationId",
          .get_desc = "Get a syllabus by ID (根据ID获取考纲). Available fields: id, name, code, "
                      "qualificationId",
          .create_desc = "Create a new syllabus (创建新的考纲)",
          .edit_desc = "Edit a syllabus (编辑考纲)",
          .delete_desc = "Delete a syllabus (删除考纲)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Syllabus ID",
          .delete_id_desc = "Syllabus ID",
          .list_paging = true,
          .list_props = {{"qualificationId", "number", "Filter by qualification ID"}},
          .list_required = {},
          .create_props = {{"name", "string", "Syllabus name"},
                           {"code", "string", "Syllabus code"},
                           {"qualificationId", "number", "Qualification ID"}},
          .create_required = {"name", "qualificationId"},
          .edit_props = {{"id", "number", "Syllabus ID"},
                         {"name", "string", "New syllabus name"},
                         {"code", "string", "Syllabus code"},
                         {"qualificationId", "number", "Qualification ID"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "chapter",
          .list_desc = "List chapters (章节列表). Supports lazy loading by parentId. Available "
                       "fields: id, name, parentId, syllabusId",
          .get_desc = "Get a chapter by ID (根据ID获取章节). Available fields: id, name, parentId, "
                      "syllabusId",
          .create_desc =
              "Create a new chapter (创建新的章节). Refused when parentId points to a chapter "
              "that already has bound sub-questions — unbind that chapter first (bindings are "
              "leaf-only: bind its leaf descendants, not it)",
          .edit_desc = "Edit a chapter (编辑章节; name only — a chapter cannot be re-parented)",
          .delete_desc = "Delete a chapter (删除章节). Refused when the chapter has sub-chapters "
                         "or has bound sub-questions — unbind first "
                         "(question_item_batch_chapters action=remove)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Chapter ID",
          .delete_id_desc = "Chapter ID",
          .list_paging = true,
          .list_props = {{"syllabusId", "number", "Syllabus ID"},
                         {"parentId", "number",
                          "Parent chapter ID (optional, 0 or omitted for root chapters)"}},
          .list_required = {"syllabusId"},
          .create_props = {{"name", "string", "Chapter name"},
                           {"syllabusId", "number", "Syllabus ID"},
                           {"parentId", "number", "Parent chapter ID (0 for root)"}},
          .create_required = {"name", "syllabusId"},
          .edit_props = {{"id", "number", "Chapter ID"},
                         {"name", "string", "New chapter name"},
                         {"syllabusId", "number", "Syllabus ID"},
                         {"parentId", "number", "Parent chapter ID"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "exam_node",
          .list_desc = "List exam nodes by syllabus (考试节点列表). Available fields: id, "
                       "syllabusId, name, description, sortOrder, chapters, paperCodes",
          .get_desc = "Get an exam node by ID (根据ID获取考试节点). Available fields: id, "
                      "syllabusId, name, description, sortOrder, chapters, paperCodes",
          .create_desc = "Create an exam node (创建考试节点)",
          .edit_desc = "Edit an exam node (编辑考试节点)",
          .delete_desc = "Delete an exam node (删除考试节点)",
          .fields_desc = "Fields to return",
          .get_id_desc = "Exam node ID",
          .delete_id_desc = "Exam node ID",
          .list_paging = false,
          .list_props = {{"syllabusId", "number", "Syllabus ID (Required)"}},
          .list_required = {"syllabusId"},
          .create_props = {{"syllabusId", "number", "Syllabus ID (Required)"},
                           {"name", "string", "Exam node name (Required)"},
                           {"description", "string", "Description"},
                           {"sortOrder", "number", "Sort order"}},
          .create_required = {"syllabusId", "name"},
          .edit_props = {{"id", "number", "Exam node ID (Required)"},
                         {"name", "string", "Name"},
                         {"description", "string", "Description"},
                         {"sortOrder", "number", "Sort order"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "paper_series",
          .list_desc = "List all paper series (考试季列表). Available fields: id, name, syllabusId",
          .get_desc =
              "Get a paper series by ID (根据ID获取考试季). Available fields: id, name, syllabusId",
          .create_desc = "Create a new paper series (创建新的考试季)",
          .edit_desc = "Edit a paper series (编辑考试季)",
          .delete_desc = "Delete a paper series (删除考试季)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Paper series ID",
          .delete_id_desc = "Paper series ID",
          .list_paging = true,
          .list_props = {{"syllabusId", "number", "Filter by syllabus ID"}},
          .list_required = {},
          .create_props = {{"name", "string", "Paper series name"},
                           {"syllabusId", "number", "Syllabus ID"}},
          .create_required = {"name", "syllabusId"},
          .edit_props = {{"id", "number", "Paper series ID"},
                         {"name", "string", "New paper series name"},
                         {"syllabusId", "number", "Syllabus ID"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "paper_code",
          .list_desc = "List all paper codes (试卷代码列表). Available fields: id, name, "
                       "syllabusId, examNodeId",
          .get_desc = "Get a paper code by ID (根据ID获取试卷代码). Available fields: id, name, "
                      "syllabusId, examNodeId",
          .create_desc = "Create a new paper code (创建新的试卷代码)",
          .edit_desc = "Edit a paper code (编辑试卷代码)",
          .delete_desc = "Delete a paper code (删除试卷代码)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Paper code ID",
          .delete_id_desc = "Paper code ID",
          .list_paging = true,
          .list_props = {{"syllabusId", "number", "Filter by syllabus ID"}},
          .list_required = {},
          .create_props = {{"name", "string", "Paper code name"},
                           {"syllabusId", "number", "Syllabus ID"},
                           {"examNodeId", "number", "Exam node ID (SyllabusExamNode)"}},
          .create_required = {"name", "syllabusId"},
          .edit_props = {{"id", "number", "Paper code ID"},
                         {"name", "string", "New paper code name"},
                         {"syllabusId", "number", "Syllabus ID"},
                         {"examNodeId", "number", "Exam node ID (SyllabusExamNode)"}},
          .edit_required = {"id"},
      },
      {
          .prefix = "past_paper",
          .list_desc = "List all past papers (真题试卷列表). Available fields: id, name, year, "
                       "syllabusId, paperCodeId, paperSeriesId, questionNumber",
          .get_desc = "Get a past paper by ID (根据ID获取真题试卷). Available fields: id, name, "
                      "year, syllabusId, paperCodeId, paperSeriesId, questionNumber",
          .create_desc =
              "Create a new past paper (创建新的真题试卷). syllabusId, paperCodeId and "
              "paperSeriesId must all belong to the SAME syllabus — mismatched ids are rejected, "
              "so resolve the paper code / series under the target syllabus first "
              "(paper_code_list / paper_series_list with syllabusId).",
          .edit_desc = "Edit a past paper (编辑真题试卷). syllabusId, paperCodeId and "
                       "paperSeriesId must all belong to the SAME syllabus — mismatched ids are "
                       "rejected. Omitted ids keep their stored value.",
          .delete_desc = "Delete a past paper (删除真题试卷)",
          .fields_desc = "Fields to return (default: id, name)",
          .get_id_desc = "Past paper ID",
          .delete_id_desc = "Past paper ID",
          .list_paging = true,
          .list_props = {{"id", "number", "Filter by past paper ID"},
                         {"name", "string", "Filter by past paper name (text search)"},
                         {"syllabusId", "number", "Filter by syllabus ID"},
                         {"year", "number", "Filter by year"},
                         {"paperCodeId", "number", "Filter by paper code ID"},
                         {"paperSeriesId", "number", "Filter by paper series ID"}},
          .list_required = {},
          .create_props = {{"name", "string", "Past paper name (Required)"},
                           {"syllabusId", "number", "Syllabus ID (Required)"},
                           {"year", "number", "Year (Required)"},
                           {"paperCodeId", "number", "Paper code ID (Required)"},
                           {"paperSeriesId", "number", "Paper series ID (Required)"},
                           {"questionNumber", "number", "Number of questions (Required)"}},
          .create_required = {"name", "syllabusId", "year", "paperCodeId", "paperSeriesId",
                              "questionNumber"},
          .edit_props = {{"id", "number", "Past paper ID (Required)"},
                         {"name", "string", "New past paper name (Required)"},
                         {"syllabusId", "number", "Syllabus ID (Required)"},
                         {"year", "number", "Year (Required)"},
                         {"paperCodeId", "number", "Paper code ID (Required)"},
                         {"paperSeriesId", "number", "Paper series ID (Required)"},
                         {"questionNumber", "number", "Number of questions (Required)"}},
          .edit_required = {"id", "name", "syllabusId", "year", "paperCodeId", "paperSeriesId",
                            "questionNumber"},
      },
  };
}

}  // namespace tooldesc
