// Conformance of the whole platform tool catalogue: order, names, schema
// shape, meta-schema validity, the exact texts other code and the platform's
// server rely on, and the field lists descriptions advertise.
#include "pkg/tooldesc/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/temp_dir.h"
#include "pkg/tooldesc/checks.h"
#include "pkg/tooldesc/crud_family.h"
#include "pkg/tooldesc/field_lists.h"
#include "pkg/tooldesc/props_json.h"

namespace tooldesc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// With ZK_SOURCE_DIR set to /src, generated_entries.json resolves to
// /src/pkg/tooldesc/testdata/generated_entries.json. Without the variable the path is relative, so
// the test must then run from the directory that holds testdata.
std::string TestdataPath(const std::string& name) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  return root ? std::string(root) + "/pkg/tooldesc/testdata/" + name : "testdata/" + name;
}

// Binary mode keeps the bytes as stored, with no line-ending translation. A file that cannot be
// opened gives an empty string instead of an error; empty text is not valid JSON, so the problem
// shows up when the caller parses it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Despite the name, a parse error does not stop the test: it records a non-fatal failure quoting
// the text and returns a default-constructed value, and the caller carries on.
base::json::Value ParseOrDie(std::string_view text) {
  base::Result<base::json::Value> v = base::json::Parse(text);
  if (!v) ADD_FAILURE() << v.error().message() << " in " << text;
  return v ? *v : base::json::Value();
}

// One expected group: the label printed on a mismatch, the function that is called for the real
// entries, and the names it must return in that order.
struct Group {
  const char* function;
  std::vector<Tool> (*entries)();
  std::vector<std::string> names;
};

// Every group in catalogue order with its entries in table order.
std::vector<Group> ExpectedGroups() {
  // The prefix is the outer loop, so a family's five tools stay together: organisation_list to
  // organisation_delete come first, then qualification_list. Eight prefixes times five operations
  // give the 40 entries of group 1.
  std::vector<std::string> crud;
  for (const char* prefix : {"organisation", "qualification", "syllabus", "chapter", "exam_node",
                             "paper_series", "paper_code", "past_paper"}) {
    for (const char* op : {"_list", "_get", "_create", "_edit", "_delete"})
      crud.push_back(std::string(prefix) + op);
  }
  // These names are written out by hand and not read from the tables, so renaming, moving or
  // adding a tool has to be repeated here before the order test passes again.
  return {
      {"AllCRUDTools", AllCRUDTools, crud},
      {"QuestionTools",
       QuestionTools,
       {"question_list", "question_get", "question_create", "question_edit", "question_delete",
        "question_add_chapter", "question_remove_chapter", "question_item_list",
        "question_item_set_chapters", "question_item_batch_chapters", "question_doc_get",
        "question_doc_save", "question_answers_get"}},
      {"PracticeTools", PracticeTools, {"practice_start", "calibration_recalc", "practice_grade"}},
      {"HomeworkTools",
       HomeworkTools,
       {"homework_create", "homework_list", "homework_get", "homework_note"}},
      {"LearningTools",
       LearningTools,
       {"goal_list", "goal_active", "goal_create", "diagnostic_start", "goal_diagnostic_complete",
        "task_generate_plan", "task_stream", "study_nudge", "forecast_get", "plan_get",
        "task_complete", "attempt_list", "attempt_stats"}},
      {"LearningRecordTools",
       LearningRecordTools,
       {"learning_record_create", "learning_record_get", "learning_record_list"}},
      {"ClassTools",
       ClassTools,
       {"class_join", "class_list", "class_create", "class_edit", "class_delete",
        "class_reset_invite_code", "class_students", "class_remove_student",
        "class_update_student_status", "class_analytics", "class_student_attempts",
        "class_bind_syllabus", "class_unbind_syllabus", "class_add_student", "class_apply",
        "class_join_request_list", "class_join_request_approve", "class_join_request_reject"}},
      {"AssignmentTools",
       AssignmentTools,
       {"assignment_create", "assignment_list", "assignment_start", "assignment_submit",
        "assignment_close", "assignment_delete", "assignment_submissions",
        "assignment_submission_detail"}},
      {"TeacherApplicationTools",
       TeacherApplicationTools,
       {"teacher_apply", "teacher_application_status", "teacher_application_query",
        "teacher_application_detail", "teacher_application_approve", "teacher_application_reject"}},
      {"AccountTools", AccountTools, {"user_get", "account_update", "change_password"}},
      {"AdminUserTools",
       AdminUserTools,
       {"admin_user_query", "admin_user_create", "admin_user_edit", "admin_user_delete",
        "admin_user_reset_password", "admin_user_set_admin", "admin_user_remove_admin",
        "admin_user_grant_vip"}},
      {"KnowledgeStateTools",
       KnowledgeStateTools,
       {"knowledge_state_progress_get", "knowledge_state_due_review", "knowledge_state_list",
        "knowledge_state_get"}},
      {"DrillTools", DrillTools, {"drill_create", "drill_submit", "drill_list", "drill_flag"}},
      {"RBACTools",
       RBACTools,
       {"role_list", "role_get", "role_edit", "permission_list", "tool_policy_list",
        "tool_policy_edit"}},
  };
}

std::vector<std::string> Names(const std::vector<Tool>& tools) {
  std::vector<std::string> names;
  for (const Tool& t : tools) names.push_back(t.name);
  return names;
}

// Checks the order twice: inside each group through its own function, and across groups through
// AllTools. The second half catches a group that is correct by itself but missing, repeated or
// misplaced in the concatenation.
TEST(CatalogueTest, GroupsComeInOrderWithTheirEntriesInOrder) {
  std::vector<std::string> all_expected;
  for (const Group& g : ExpectedGroups()) {
    // ElementsAreArray compares position by position and also fails on a different length, so a
    // swapped pair is reported just like a missing entry.
    EXPECT_THAT(Names(g.entries()), ElementsAreArray(g.names)) << g.function;
    // The expected catalogue is the expected groups laid end to end, which makes the group order
    // in ExpectedGroups part of what is tested.
    all_expected.insert(all_expected.end(), g.names.begin(), g.names.end());
  }
  std::vector<Tool> all = AllTools();
  EXPECT_THAT(all, SizeIs(133));
  EXPECT_THAT(Names(all), ElementsAreArray(all_expected));
}

// Unique names matter beyond tidiness: BuildRulesTable keys its table by name and lets a later
// entry replace an earlier one, so a duplicate would silently drop one tool's rules.
TEST(CatalogueTest, NamesAreUniqueLowerCaseWords) {
  std::set<std::string> seen;
  // regex_match must cover the whole name. exam_node_list fits; a capital, a digit, a doubled
  // underscore or an underscore at either end does not.
  const std::regex shape("[a-z]+(_[a-z]+)*");
  for (const Tool& tool : AllTools()) {
    EXPECT_TRUE(seen.insert(tool.name).second) << "duplicate " << tool.name;
    EXPECT_TRUE(std::regex_match(tool.name, shape)) << tool.name;
    EXPECT_FALSE(tool.description.empty()) << tool.name;
  }
  EXPECT_THAT(seen, SizeIs(133));
}

// Checks every array schema below `schema` has "items", recursing into
// properties and items.
void ExpectArraysHaveItems(const base::json::Value& schema, const std::string& where) {
  // Ends the recursion for anything that is not a schema object, which has no type, items or
  // properties to look up.
  if (!schema.is_object()) return;
  if (const base::json::Value* type = schema.Find("type"); type && type->GetString() == "array") {
    const base::json::Value* items = schema.Find("items");
    EXPECT_TRUE(items && items->is_object()) << where << " is an array without items";
    // The path grows with the descent, so a failure names the exact spot. For assignment_submit it
    // runs from assignment_submit.submissions to assignment_submit.submissions[] and on to
    // assignment_submit.submissions[].answers, whose items are checked in the same way.
    if (items) ExpectArraysHaveItems(*items, where + "[]");
  }
  if (const base::json::Value* props = schema.Find("properties"); props && props->is_object()) {
    for (const auto& [name, prop] : props->AsObject())
      ExpectArraysHaveItems(prop, where + "." + name);
  }
}

// Checks the structure that RulesFromSchema and other readers of the schemas build on: an object
// at the top, typed and described properties, and required names that exist. Two lists gather the
// unusual properties over the whole catalogue and are compared once after the loop.
TEST(CatalogueTest, EverySchemaIsAnObjectSchemaOfTheCatalogueShape) {
  const std::set<std::string> kTypes = {"string", "number", "boolean", "array", "object"};
  std::vector<std::string> with_minimum, object_props;
  for (const Tool& tool : AllTools()) {
    SCOPED_TRACE(tool.name);
    base::json::Value schema = ParseOrDie(tool.input_schema);
    // ASSERT leaves the test at once, which is needed here because the lines below dereference
    // lookups made on this value.
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.Find("type")->GetString(), "object");
    const base::json::Value* props = schema.Find("properties");
    ASSERT_TRUE(props && props->is_object());
    for (const auto& [name, prop] : props->AsObject()) {
      ASSERT_TRUE(prop.is_object()) << name;
      // A type that is present but not a string becomes an empty string here, which is not in
      // kTypes, so the next line reports it.
      std::string type(prop.Find("type")->GetString().value_or(""));
      EXPECT_TRUE(kTypes.contains(type)) << name << " has type " << type;
      const base::json::Value* desc = prop.Find("description");
      EXPECT_TRUE(desc && !desc->AsString().empty()) << name << " has no description";
      if (type == "object") object_props.push_back(tool.name + "." + name);
      // The one minimum accepted is 0, the value RulesFromSchema turns into a zero_allowed entry.
      // Giving a property a minimum therefore changes how its argument is treated, and the closing
      // comparison makes such a change visible.
      if (prop.Find("minimum")) {
        with_minimum.push_back(tool.name + "." + name);
        EXPECT_EQ(prop.Find("minimum")->NumberText(), "0");
      }
      // Enums are limited to string properties with string values, as in the paperType of
      // assignment_create with its words exam, past and random.
      if (const base::json::Value* e = prop.Find("enum")) {
        EXPECT_EQ(type, "string") << name;
        ASSERT_TRUE(e->is_array());
        for (const base::json::Value& word : e->AsArray()) EXPECT_TRUE(word.is_string()) << name;
      }
    }
    // The required key may be absent. When it is present, each name must also be a property;
    // otherwise RulesFromSchema would list an argument as required that is missing from the
    // allowed names, and no call could satisfy both lists.
    if (const base::json::Value* required = schema.Find("required")) {
      ASSERT_TRUE(required->is_array());
      for (const base::json::Value& name : required->AsArray()) {
        ASSERT_TRUE(name.is_string());
        EXPECT_TRUE(props->Find(name.AsString()))
            << "required " << name.AsString() << " is no property";
      }
    }
    // Starts at the schema root with the tool name as the path. The loop above looks only at
    // top-level properties, while this call also reaches arrays nested inside items.
    ExpectArraysHaveItems(schema, tool.name);
  }
  // ElementsAre also fixes the order, which is catalogue order: question_doc_save belongs to group
  // 2 and drill_flag to group 13. A further property with a minimum must be added here at its
  // catalogue position.
  EXPECT_THAT(with_minimum, ElementsAre("question_doc_save.version", "drill_flag.idx"));
  // A plain object property leaves its inner shape open, so the tools that use one are pinned by
  // name.
  EXPECT_THAT(object_props,
              ElementsAre("question_doc_save.doc", "learning_record_create.snapshot"));
}

// Hand-written schemas: tab indentation, type first, properties in reading order.
TEST(CatalogueTest, LiteralSchemasAreTabIndented) {
  for (const Tool& tool : AllTools()) {
    // The first key tells the two kinds apart. Generated schemas have their keys sorted, and
    // properties sorts before required and type; hand-written ones open with a line break and
    // type.
    if (tool.input_schema.starts_with("{\"properties\"")) continue;  // generated
    EXPECT_THAT(tool.input_schema, StartsWith("{\n\t\"type\": \"object\",\n\t\"properties\": {"))
        << tool.name;
    // This searches the whole text for two spaces in a row, so a double space inside a description
    // fails as well as space indentation.
    EXPECT_EQ(tool.input_schema.find("  "), std::string::npos)
        << tool.name << " indents with spaces";
  }
}

// The required lists, in their written order. "-" marks a schema without a
// "required" key, "" an empty list. Generated schemas are compared whole below.
TEST(CatalogueTest, RequiredListsMatchTheTables) {
  // The rows cover the 87 hand-written entries, which together with the 46 generated ones make
  // 133. Names are joined by single spaces in schema order, so classId paperType paperId and
  // paperId classId paperType count as different lists.
  const std::map<std::string, std::string> kRequired = {
      {"question_list", "-"},
      {"question_get", "id"},
      {"question_create", "syllabusId difficult pastPaperId indexInPastPaper"},
      {"question_edit", "id syllabusId difficult pastPaperId indexInPastPaper"},
      {"question_delete", "id"},
      {"question_add_chapter", "questionId chapters"},
      {"question_remove_chapter", "questionId chapters"},
      {"question_item_list", "-"},
      {"question_item_set_chapters", "itemId chapters"},
      {"question_item_batch_chapters", "itemIds chapterId action"},
      {"question_doc_get", "questionId"},
      {"question_doc_save", "questionId version doc"},
      {"question_answers_get", "questionId"},
      {"practice_start", ""},
      {"calibration_recalc", ""},
      {"practice_grade", "submissions"},
      {"homework_create", "syllabusId pages questions evaluation"},
      {"homework_list", "-"},
      {"homework_get", "homeworkId"},
      {"homework_note", "homeworkId note"},
      {"goal_list", ""},
      {"goal_active", ""},
      {"goal_create", "syllabusId examDate weeklyHours mode"},
      {"diagnostic_start", "goalId"},
      {"goal_diagnostic_complete", "goalId"},
      {"task_generate_plan", "goalId"},
      {"task_stream", "goalId"},
      {"study_nudge", ""},
      {"forecast_get", "goalId"},
      {"plan_get", "goalId"},
      {"task_complete", "id"},
      {"attempt_list", ""},
      {"attempt_stats", "goalId"},
      {"learning_record_create", "activityType title"},
      {"learning_record_get", "id"},
      {"learning_record_list", ""},
      {"class_join", "inviteCode"},
      {"class_list", ""},
      {"class_create", "name"},
      {"class_edit", "id"},
      {"class_delete", "id"},
      {"class_reset_invite_code", "classId"},
      {"class_students", "classId"},
      {"class_remove_student", "classId userId"},
      {"class_update_student_status", "classId userId status"},
      {"class_analytics", "classId view"},
      {"class_student_attempts", "classId userId"},
      {"class_bind_syllabus", "classId syllabusId"},
      {"class_unbind_syllabus", "classId"},
      {"class_add_student", "classId userId"},
      {"class_apply", "inviteCode"},
      {"class_join_request_list", "classId"},
      {"class_join_request_approve", "requestId"},
      {"class_join_request_reject", "requestId"},
      {"assignment_create", "classId paperType paperId"},
      {"assignment_list", ""},
      {"assignment_start", "assignmentId"},
      {"assignment_submit", "assignmentId submissions"},
      {"assignment_close", "assignmentId"},
      {"assignment_delete", "assignmentId"},
      {"assignment_submissions", "assignmentId"},
      {"assignment_submission_detail", "assignmentId userId"},
      {"user_get", ""},
      {"account_update", ""},
      {"change_password", "oldPassword newPassword"},
      {"admin_user_query", ""},
      {"admin_user_create", "mobile"},
      {"admin_user_edit", "id"},
      {"admin_user_delete", "id"},
      {"admin_user_reset_password", "id newPassword"},
      {"admin_user_set_admin", "id"},
      {"admin_user_remove_admin", "id"},
      {"admin_user_grant_vip", "id"},
      {"knowledge_state_progress_get", "goalId"},
      {"knowledge_state_due_review", "goalId"},
      {"knowledge_state_list", "goalId"},
      {"knowledge_state_get", "goalId chapterId"},
      {"drill_create", "title questions"},
      {"drill_submit", "drillId answers"},
      {"drill_list", ""},
      {"drill_flag", "drillId idx vote"},
      {"role_list", ""},
      {"role_get", "kind"},
      {"role_edit", "kind slug"},
      {"permission_list", ""},
      {"tool_policy_list", ""},
      {"tool_policy_edit", "toolName"},
  };
  // Counts the rows that met a tool. Together with the final comparison it catches a row whose
  // tool was renamed or removed, which the loop alone would pass over because it walks the tools
  // and not the rows.
  size_t checked = 0;
  for (const Tool& tool : AllTools()) {
    auto it = kRequired.find(tool.name);
    if (it == kRequired.end()) continue;
    ++checked;
    base::json::Value schema = ParseOrDie(tool.input_schema);
    const base::json::Value* required = schema.Find("required");
    // The dash survives only if the schema has no required key. A key with an empty list clears it
    // and adds nothing, giving an empty string, so the two cases stay distinct: question_list has
    // no key, assignment_list has an empty list.
    std::string got = "-";
    if (required) {
      got.clear();
      for (const base::json::Value& name : required->AsArray())
        got += (got.empty() ? "" : " ") + name.AsString();
    }
    EXPECT_EQ(got, it->second) << tool.name;
  }
  EXPECT_EQ(checked, kRequired.size());
}

// The forty record entries and the six teacher-application entries are
// generated; their texts are compared byte for byte with an independent
// rendering of the same tables (compact, keys sorted, <>& escaped).
TEST(CatalogueTest, GeneratedEntriesMatchTheirTablesByteForByte) {
  // The golden file is an array of objects with a name, an input_schema text and, in some rows, a
  // description. The schema is stored as a string and compared as one, so a change in key order or
  // escaping fails even where the JSON means the same.
  base::json::Value golden = ParseOrDie(ReadFile(TestdataPath("generated_entries.json")));
  ASSERT_TRUE(golden.is_array());
  // Eight record families with five tools each, plus the six teacher-application tools, give 46.
  // The size check keeps a shortened golden file from passing with fewer comparisons.
  ASSERT_THAT(golden.AsArray(), SizeIs(46));
  std::map<std::string, Tool> by_name;
  for (Tool& tool : AllTools()) by_name.emplace(tool.name, tool);
  for (const base::json::Value& want : golden.AsArray()) {
    const std::string& name = want.Find("name")->AsString();
    SCOPED_TRACE(name);
    // This must come before the index operator below, which would insert an empty Tool for an
    // unknown name and turn a missing entry into a confusing text mismatch.
    ASSERT_TRUE(by_name.contains(name));
    EXPECT_EQ(by_name[name].input_schema, want.Find("input_schema")->AsString());
    // Descriptions are compared just for the rows that carry one; the other rows pin the schema
    // alone.
    if (const base::json::Value* desc = want.Find("description")) {
      EXPECT_EQ(by_name[name].description, desc->AsString());
    }
  }
}

// Spells out a few generated schemas in the source itself, so the format can be read here without
// the golden file: no whitespace between tokens, keys in sorted order, and required left out when
// nothing is required.
TEST(CatalogueTest, QuotedSchemaTextsAreExact) {
  std::map<std::string, std::string> schemas;
  for (const Tool& tool : AllTools()) schemas[tool.name] = tool.input_schema;
  EXPECT_EQ(
      schemas["teacher_application_detail"],
      R"j({"properties":{"id":{"description":"Application ID","type":"number"}},"required":["id"],"type":"object"})j");
  // The smallest form: a tool without arguments still has a properties object, because the shape
  // test insists on one and RulesFromSchema reads its allowed names from it.
  EXPECT_EQ(schemas["teacher_application_status"], R"j({"properties":{},"type":"object"})j");
  EXPECT_EQ(
      schemas["organisation_list"],
      R"j({"properties":{"fields":{"description":"Fields to return (default: id, name)","items":{"type":"string"},"type":"array"},"pageIndex":{"description":"Page index (default: 1)","type":"number"},"pageSize":{"description":"Page size (default: 20)","type":"number"}},"type":"object"})j");
  EXPECT_EQ(
      schemas["organisation_delete"],
      R"j({"properties":{"id":{"description":"Organisation ID","type":"number"}},"required":["id"],"type":"object"})j");
  // Differs from organisation_list in three ways: syllabusId is required, there are no paging
  // properties, and the fields description names no defaults.
  EXPECT_EQ(
      schemas["exam_node_list"],
      R"j({"properties":{"fields":{"description":"Fields to return","items":{"type":"string"},"type":"array"},"syllabusId":{"description":"Syllabus ID (Required)","type":"number"}},"required":["syllabusId"],"type":"object"})j");
}

// Property descriptions whose exact words other parts of the program and the
// platform's documentation quote.
TEST(CatalogueTest, QuotedPropertyDescriptionsAreExact) {
  // One exact text, addressed by tool name and top-level property name. Nested properties, such as
  // the questionId inside submissions, cannot be reached with this shape.
  struct Case {
    const char* tool;
    const char* property;
    const char* description;
  };
  // Neighbouring string literals are joined by the compiler, so a long description is one string
  // and the space at each break belongs to the text. The comparison is exact, down to capitals,
  // dashes and closing punctuation.
  const Case kCases[] = {
      {"practice_start", "syllabusId", "Random mode (Required): syllabus to draw questions from"},
      {"practice_start", "questionCount", "Random mode: how many questions to draw (Required)"},
      {"practice_start", "questionIds",
       "Self-select mode: start practice with EXACTLY these question ids (ignore the random-mode "
       "fields when present)"},
      {"practice_grade", "submissions", "One entry per answered question (Required)"},
      {"calibration_recalc", "force",
       "Recompute every item that has answers instead of only those with new ones (use after an "
       "import or an estimator change)"},
      {"learning_record_create", "recordType",
       "session = one study episode (default), progress = a checkpoint snapshot of where the "
       "student stands"},
      {"learning_record_create", "goalId",
       "Learning goal this belongs to (optional; use the id from goal_active). Server fills "
       "syllabusId from the goal when omitted"},
      {"learning_record_create", "syllabusId", "Syllabus being studied (optional)"},
      {"learning_record_create", "chapterId",
       "Chapter being studied (optional — the knowledge-map anchor teachers filter by)"},
      {"learning_record_create", "startedAt",
       "When the episode started: ISO date (2026-11-25) or RFC3339 datetime (optional)"},
      {"learning_record_create", "endedAt",
       "When it ended — omit while the session is still running (optional)"},
      {"learning_record_create", "durationMinutes",
       "Minutes actually studied (optional; derived from startedAt/endedAt when both are sent)"},
      {"learning_record_create", "questionsAttempted",
       "Questions attempted in this episode (optional — the quantitative snapshot)"},
      {"learning_record_create", "questionsCorrect",
       "How many of them were correct (optional; must not exceed questionsAttempted)"},
      {"learning_record_create", "difficulties",
       "Where the student got stuck, in their words (optional but valuable — this is what a "
       "teacher intervenes on)"},
      {"learning_record_create", "nextSteps", "What the student plans to do next (optional)"},
      {"learning_record_create", "selfRating",
       "Student self-assessment 1-5 for this episode (optional)"},
      {"learning_record_get", "id",
       "Learning record id from learning_record_create / learning_record_list (Required)"},
      {"learning_record_list", "recordType", "Filter by record type (optional)"},
      {"learning_record_list", "activityType", "Filter by activity type (optional)"},
      {"learning_record_list", "goalId", "Restrict to one goal (optional)"},
      {"learning_record_list", "chapterId", "Restrict to one chapter (optional)"},
      {"learning_record_list", "dateFrom", "ISO date lower bound, inclusive (optional)"},
      {"learning_record_list", "dateTo", "ISO date upper bound, inclusive (optional)"},
      {"learning_record_list", "pageIndex", "1-based page number (optional)"},
      {"learning_record_list", "pageSize", "Page size (optional)"},
      {"knowledge_state_progress_get", "goalId", "Goal id from goal_active / goal_list (Required)"},
      {"knowledge_state_due_review", "goalId", "Goal id from goal_active / goal_list (Required)"},
      {"knowledge_state_list", "goalId", "Goal id from goal_active / goal_list (Required)"},
      {"knowledge_state_get", "goalId", "Goal id from goal_active / goal_list (Required)"},
      {"knowledge_state_get", "chapterId", "Chapter id to inspect (Required)"},
      {"role_list", "slug", "Filter by role slug (optional, exact)"},
      {"role_get", "kind", "Which role table (Required)"},
      {"role_get", "slug",
       "Role slug, e.g. teacher / user / super_admin (Required unless id is given)"},
      {"role_get", "id", "Role row id (alternative to slug)"},
      {"role_edit", "kind", "Which role table (Required)"},
      {"role_edit", "slug", "Role slug to edit (Required)"},
      {"role_edit", "addPermissions", "Slugs to ADD to the role (idempotent)"},
      {"role_edit", "removePermissions", "Slugs to REMOVE from the role"},
      {"permission_list", "search", "Case-insensitive substring match on the slug (optional)"},
      {"tool_policy_list", "toolName", "Filter by exact tool name (optional)"},
      {"tool_policy_list", "audience", "Filter by audience (optional)"},
      {"tool_policy_list", "permSlug",
       "Filter by the permission slug the tool requires (optional)"},
      {"tool_policy_edit", "toolName", "The MCP tool name to change (Required)"},
      {"tool_policy_edit", "permSlug",
       "New permission slug the tool requires; pass an empty string to remove the slug "
       "requirement"},
      {"tool_policy_edit", "enabled",
       "false retires the tool from tools/list without deleting its row"},
      {"tool_policy_edit", "note",
       "Why this gate — the reason a future reader needs before changing it"},
      {"user_get", "fields",
       "Read detail: extra fields to include beside the defaults. A field outside the allowed list "
       "is an ERROR, not silently dropped. Available fields: id, createdAt, updatedAt, username, "
       "email, nickname, realname, engname, sex, mobile, avatar, status, isActive, inviteUserId, "
       "inviteBalance, inviteUserExpiredAt, isPasswordSet, isUsernameSet, registerIp, "
       "registerArea, lastLoginId, classes, finalPerformMark, finalActivityMark, adminRoleId, "
       "teacherRoleId, userRoleId, roles, teacherApplyStatus, teacherApplicationId, vipExpireAt"},
  };
  // Each schema is parsed once and kept, since many cases ask about the same tool;
  // learning_record_create alone has a dozen.
  std::map<std::string, base::json::Value> schemas;
  for (const Tool& tool : AllTools()) schemas[tool.name] = ParseOrDie(tool.input_schema);
  for (const Case& c : kCases) {
    const base::json::Value* prop = schemas[c.tool].Find("properties")->Find(c.property);
    // Stops with the tool and property in the message, because the next line dereferences the
    // property. A renamed property is thus reported by name.
    ASSERT_TRUE(prop) << c.tool << "." << c.property;
    EXPECT_EQ(prop->Find("description")->AsString(), c.description) << c.tool << "." << c.property;
  }
}

// Texts in double quotes that a description must carry word for word.
TEST(CatalogueTest, DescriptionsCarryTheirQuotedRules) {
  // Maps a tool to phrases its description has to contain. The wording around a phrase may change
  // freely, but the phrase itself, including its case and full stop, may not. A tool with several
  // phrases needs all of them, in no particular order.
  const std::map<std::string, std::vector<std::string>> kPhrases = {
      {"goal_active", {"Never invent a goalId."}},
      {"practice_start", {"present the card and stop", "开始答题"}},
      {"drill_create", {"present the card and stop"}},
      {"assignment_start", {"present the card and stop", "NEVER practice_grade"}},
      {"knowledge_state_list", {"never invent mastery values"}},
      {"question_edit", {"Sending a retired parameter (stem, questionContents) is rejected."}},
      {"change_password", {"原密码错误", "Requires change-password."}},
      {"account_update", {"Requires account:update."}},
      {"teacher_apply", {"Requires user:teacher:apply."}},
      {"teacher_application_query", {"Requires admin:teacher-applications:list."}},
      {"teacher_application_detail", {"Requires admin:teacher-applications:detail."}},
      {"teacher_application_approve", {"Requires admin:teacher-applications:approve."}},
      {"teacher_application_reject", {"Requires admin:teacher-applications:reject."}},
      {"admin_user_query", {"Requires user:read."}},
      {"admin_user_create", {"Requires user:create."}},
      {"admin_user_edit", {"Requires user:edit."}},
      {"admin_user_delete", {"Requires user:delete."}},
      {"admin_user_reset_password", {"Requires user:edit."}},
      {"admin_user_set_admin", {"Requires administrator:manage."}},
      {"admin_user_remove_admin", {"Requires administrator:manage."}},
      {"admin_user_grant_vip", {"Requires member:vip."}},
      {"role_list", {"Requires role:read."}},
      {"role_get", {"Requires role:read."}},
      {"role_edit", {"Requires role:edit."}},
      {"permission_list", {"Requires permission:read."}},
      {"tool_policy_list", {"Requires role:read."}},
      {"tool_policy_edit", {"Requires role:edit."}},
      {"goal_create",
       {"Create a learning goal (学习目标)", "diagnostic_start is not the first step"}},
      {"diagnostic_start",
       {"校准卷", "already_open",
        "{status, taskId, itemCount, questionIds, chapterCount, minutes}"}},
  };
  std::map<std::string, std::string> descs;
  for (const Tool& tool : AllTools()) descs[tool.name] = tool.description;
  for (const auto& [tool, phrases] : kPhrases) {
    // Checked before indexing, since the index operator on a map would add an empty description
    // and report a missing phrase where the tool itself is missing.
    ASSERT_TRUE(descs.contains(tool)) << tool;
    for (const std::string& phrase : phrases) EXPECT_THAT(descs[tool], HasSubstr(phrase)) << tool;
  }
}

// Ties together the forms in which the user fields exist: the list, the sentence built for
// descriptions, and the schema of user_get that embeds it.
TEST(CatalogueTest, PackageValues) {
  EXPECT_THAT(UserFields(), SizeIs(31));
  EXPECT_THAT(UserFieldsDesc(), StartsWith("Available fields: id, createdAt, updatedAt, username"));
  EXPECT_THAT(UserFieldsDesc(), EndsWith("teacherApplicationId, vipExpireAt"));
  // A round trip: reading the field names back out of the sentence must give the same names in the
  // same order. The field-list test below depends on this parser for its comparisons.
  EXPECT_THAT(FieldListFromDesc(UserFieldsDesc()), ElementsAreArray(UserFields()));
  // The quote and brace after the sentence show that the field list is the end of the description,
  // and that the description is the last key of its property object.
  EXPECT_THAT(UserGetSchema(), HasSubstr(UserFieldsDesc() + "\"}"));
  EXPECT_THAT(QuestionFields(),
              ElementsAre("id", "difficult", "status", "syllabusId", "pastPaperId",
                          "indexInPastPaper", "totalScore", "syllabus", "pastPaper", "items"));
}

// The "Available fields:" list a tool advertises (in its description or in
// its fields property) is the list its tool family accepts.
TEST(CatalogueTest, AdvertisedFieldListsAreTheAcceptedOnes) {
  // Shared by goal_list and goal_active, which must advertise the same fields in the same order.
  const std::vector<std::string> kGoal = {
      "id",          "userId",    "syllabusId", "examDate",       "targetScore", "targetGrade",
      "weeklyHours", "mode",      "status",     "diagnosticDone", "startDate",   "completedAt",
      "createdAt",   "updatedAt", "user",       "syllabus"};
  // Shared by three knowledge_state tools. knowledge_state_progress_get is not among them: it
  // reports four aggregate fields and has its own row below.
  const std::vector<std::string> kState = {"id",
                                           "userId",
                                           "goalId",
                                           "chapterId",
                                           "masteryLevel",
                                           "stabilityScore",
                                           "correctCount",
                                           "totalCount",
                                           "lastPracticeAt",
                                           "nextReviewAt",
                                           "consecutiveCorrect",
                                           "consecutiveWrong",
                                           "isCovered",
                                           "chapter",
                                           "ability",
                                           "stabilityDays",
                                           "itemDifficulty",
                                           "evidenceCount",
                                           "lastReviewAt",
                                           "retention"};
  // Holds a row for each tool that takes a fields argument: thirteen written here, and sixteen
  // more added from the record families further down, 29 in all. A new tool with a fields property
  // needs a row, or the test stops at it.
  std::map<std::string, std::vector<std::string>> expected = {
      {"question_list", QuestionFields()},
      {"question_get", QuestionFields()},
      {"goal_list", kGoal},
      {"goal_active", kGoal},
      {"knowledge_state_progress_get", {"coverage", "mastery", "stability", "chapterStates"}},
      {"knowledge_state_due_review", kState},
      {"knowledge_state_list", kState},
      {"knowledge_state_get", kState},
      {"class_list",
       {"id", "name", "classType", "inviteCode", "adminUserId", "syllabusId", "createdAt",
        "updatedAt", "students", "adminUser", "teachers"}},
      {"class_students",
       {"id", "username", "realname", "nickname", "engname", "email", "mobile", "avatar", "sex",
        "status", "isActive", "studentStatus", "createdAt", "updatedAt", "lastLoginId"}},
      {"class_join_request_list",
       {"id", "classId", "userId", "status", "message", "createdAt", "updatedAt", "user"}},
      {"user_get", UserFields()},
      {"admin_user_query", UserFields()},
  };
  // The record families: the field description each record tool checks against.
  const std::map<std::string, std::string> kRecordFields = {
      {"organisation", "Available fields: id, name"},
      {"qualification", "Available fields: id, name, organisationId"},
      {"syllabus", "Available fields: id, name, code, qualificationId"},
      {"chapter", "Available fields: id, name, parentId, syllabusId"},
      {"exam_node",
       "Available fields: id, syllabusId, name, description, sortOrder, chapters, paperCodes"},
      {"paper_series", "Available fields: id, name, syllabusId"},
      {"paper_code", "Available fields: id, name, syllabusId, examNodeId"},
      {"past_paper",
       "Available fields: id, name, year, syllabusId, paperCodeId, paperSeriesId, questionNumber"},
  };
  // Each family adds two rows with the same list: exam_node gives exam_node_list and
  // exam_node_get. The create, edit and delete tools get none, so a fields property on one of them
  // would be reported as unexpected.
  for (const auto& [prefix, desc] : kRecordFields) {
    expected[prefix + "_list"] = FieldListFromDesc(desc);
    expected[prefix + "_get"] = FieldListFromDesc(desc);
  }

  size_t with_fields = 0;
  for (const Tool& tool : AllTools()) {
    base::json::Value schema = ParseOrDie(tool.input_schema);
    const base::json::Value* fields = schema.Find("properties")->Find("fields");
    if (fields == nullptr) {
      // The reverse rule: a tool without a fields property must not advertise a field list, since
      // a caller would have no argument to pass the names in.
      EXPECT_EQ(tool.description.find("Available fields:"), std::string::npos) << tool.name;
      continue;
    }
    ++with_fields;
    // Has to come before expected is indexed, because indexing an unknown name would create an
    // empty list and hide the real cause.
    ASSERT_TRUE(expected.contains(tool.name))
        << tool.name << " takes fields but has no expected list";
    std::vector<std::string> advertised = FieldListFromDesc(tool.description);
    // The tool description is searched first, and an empty result means it holds no list. Then the
    // description of the fields property is used, which is where user_get carries its names.
    if (advertised.empty()) advertised = FieldListFromDesc(fields->Find("description")->AsString());
    EXPECT_THAT(advertised, ElementsAreArray(expected[tool.name])) << tool.name;
  }
  // The loop proves that each tool with fields has a row; equal counts prove the converse, that no
  // row is left over for a tool that lost its fields property or was renamed.
  EXPECT_EQ(with_fields, expected.size());
}

// Runs a real JSON Schema validator over every schema: draft 7 and 2020-12
// meta-schemas. Needs python3 with the jsonschema module (scripts/deps).
std::string FindPython() {
  // Candidates are tried in order: the interpreter named by ZK_PYTHON, then the fixed system path,
  // then whatever python3 the search path finds.
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("ZK_PYTHON")) candidates.push_back(env);
  candidates.push_back("/usr/bin/python3");
  candidates.push_back("python3");
  for (const std::string& python : candidates) {
    // The probe imports the module instead of just starting Python, so an interpreter without
    // jsonschema is passed over in favour of the next one. Its output is discarded to keep failed
    // attempts out of the test log.
    std::string probe = python + " -c 'import jsonschema' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  // An empty result means that no candidate worked; the caller turns it into a test failure.
  return "";
}

// Hands the catalogue to an outside validator in three steps: write the names and schemas to a
// temporary file, run the Python script on it, then check both its exit status and its summary
// line.
TEST(CatalogueTest, EverySchemaValidatesAgainstTheMetaSchema) {
#ifdef _WIN32
  // The validator runs in python3, which a Windows build under Wine cannot start.
  GTEST_SKIP() << "needs a host program";
#endif
  std::string python = FindPython();
  // Outside Windows a missing interpreter or module is a failure and not a skip, so the check
  // cannot drop out of a test run unnoticed.
  ASSERT_FALSE(python.empty())
      << "python3 with jsonschema is needed (scripts/deps installs python3-jsonschema)";

  // The schema goes in as a string value holding the original text, not as nested JSON, so the
  // script receives exactly what the catalogue hands out and parses it itself.
  base::json::Array entries;
  for (const Tool& tool : AllTools()) {
    entries.push_back(
        base::json::Value::MakeObject({{"name", tool.name}, {"schema", tool.input_schema}}));
  }
  base::testing::ScopedTempDir dir("tooldesc");
  std::filesystem::path file = dir.Path("schemas.json");
  {
    // The inner block matters: leaving it destroys the stream, which flushes and closes the file
    // before the script opens it. Without it the script could read a truncated file.
    std::ofstream out(file, std::ios::binary);
    out << base::json::Write(base::json::Value(std::move(entries)), base::json::kCompactUnescaped);
  }
  // popen captures only standard output, so standard error is redirected into it. A Python
  // traceback then appears in the failure message below.
  std::string command =
      python + " " + TestdataPath("check_schemas.py") + " " + file.string() + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Called after fread has returned 0, that is, once the script's output has been read to the end.
  // pclose waits for the process and returns its exit status.
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  // A zero exit status alone would not show how much was checked. The summary must name all 133
  // schemas, so this number changes along with the catalogue size.
  EXPECT_THAT(output, HasSubstr("checked 133 schemas, 0 problems"));
}

// Damages one returned list in three ways, changing a text, clearing another and dropping an
// entry, and then expects a fresh call to show none of it. This guards the promise that callers
// may alter what they get.
TEST(CatalogueTest, GroupCallsReturnIndependentLists) {
  std::vector<Tool> first = ClassTools();
  first[0].description = "changed";
  first[0].input_schema.clear();
  first.pop_back();
  std::vector<Tool> second = ClassTools();
  EXPECT_THAT(second, SizeIs(18));
  EXPECT_NE(second[0].description, "changed");
  EXPECT_FALSE(second[0].input_schema.empty());
  // The sum counts the entries of the six groups before ClassTools: 40 + 13 + 3 + 4 + 13 + 3 = 76.
  // Index 76 is therefore class_join, the entry changed above, now reached through AllTools.
  EXPECT_NE(AllTools()[40 + 13 + 3 + 4 + 13 + 3].description, "changed");

  // The same independence is expected of the record family table: a changed prefix in one copy
  // must not show up in the next call.
  std::vector<CRUDFamily> families = CRUDFamilies();
  families[0].prefix = "x";
  EXPECT_EQ(CRUDFamilies()[0].prefix, "organisation");
}

TEST(PropsJSONTest, EscapesHTMLCharactersAndSortsKeys) {
  EXPECT_EQ(
      PropsJSON({{"b", "string", "x < y & z > w"}, {"a", "array", "list"}}, std::nullopt),
      R"j({"properties":{"a":{"description":"list","items":{"type":"string"},"type":"array"},)j"
      R"j("b":{"description":"x \u003c y \u0026 z \u003e w","type":"string"}},"type":"object"})j");
}

// Of two properties named id, only the later one remains, with its type and description. The
// required names are neither sorted nor matched against the properties: z stays first although no
// property has that name.
TEST(PropsJSONTest, LaterPropReplacesEarlierAndRequiredKeepsItsOrder) {
  EXPECT_EQ(
      PropsJSON({{"id", "string", "old"}, {"id", "number", "new"}},
                std::vector<std::string>{"z", "id"}),
      R"j({"properties":{"id":{"description":"new","type":"number"}},"required":["z","id"],"type":"object"})j");
  // An empty list is not the same as nullopt: it writes an empty required array, where nullopt
  // writes no key.
  EXPECT_EQ(PropsJSON({}, std::vector<std::string>{}),
            R"j({"properties":{},"required":[],"type":"object"})j");
}

TEST(PropsJSONTest, LiteralSchemasKeepTheirCharactersAsWritten) {
  // Literal schemas are handed on as written: nothing re-encodes them.
  std::string schema = LearningRecordTools()[0].input_schema;
  EXPECT_THAT(schema, HasSubstr("(optional — the knowledge-map anchor teachers filter by)"));
  EXPECT_EQ(schema.find("\\u2014"), std::string::npos);
}

}  // namespace
}  // namespace tooldesc
