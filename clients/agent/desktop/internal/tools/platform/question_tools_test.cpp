/*
 * Drives the question tools against a fake platform and checks both ends of each run: the text
 * handed back and the requests that went out. A test first sets a reply for a path with Data or
 * Refuse, then runs a tool by name through Call, or through CallUnguarded when the input is one
 * the schema guard would stop. Calls() then shows the requests in the order sent, as "POST path
 * body" with the body's keys sorted, so whole lines can be compared. That log keeps growing within
 * one FakePlatform, which is why some loops build a new one per case. The last test skips the tool
 * map and calls the two fetch functions directly.
 */
#include "clients/agent/desktop/internal/tools/platform/question_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so the request log starts empty and replies set
// in one test don't reach another.
class QuestionToolsTest : public ::testing::Test {
 protected:
  // The run operation without the catalogue's argument guard, as code that
  // skips the guard would call it.
  base::Result<std::string> CallUnguarded(const std::string& name, std::string_view input) {
    return testing::Unguarded(tools_, name)->Execute(base::Context::Background(), input);
  }

  // Must stay above tools_: members are initialised in declaration order, and the initialiser of
  // tools_ already calls creds() and options() on this object.
  FakePlatform platform_;
  ToolMap tools_ = NewQuestionTools(platform_.creds(), platform_.options());
};

TEST_F(QuestionToolsTest, ThirteenGuardedToolsFromTheCatalogue) {
  const std::vector<tooldesc::Tool> entries = tooldesc::QuestionTools();
  ASSERT_EQ(entries.size(), 13u);
  ASSERT_EQ(tools_.size(), 13u);
  // A fatal failure inside a helper only returns from the helper. The wrapper makes it end this
  // test as well.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

TEST_F(QuestionToolsTest, ListFiltersRecordsAndKeepsThePlatformTotal) {
  // The first id is above the int64 maximum of 9223372036854775807 and has more digits than a
  // double can hold, so it comes out intact only if numbers keep their written digits. The total
  // of 57 beside two records must not be replaced by a count of the records.
  platform_.Data("/v1/question/list",
                 R"({"list":[{"id":12345678901234567890,"difficult":2,"totalScore":1.50},)"
                 R"({"id":2,"status":1}],"total":57})");
  // With no "fields" only the id is kept: difficult, totalScore and status are in the reply but
  // not in the expected text.
  auto plain = Call(tools_, "question_list", R"({"pageIndex":1,"syllabusId":3})");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain,
            "{\n  \"records\": [\n    {\n      \"id\": 12345678901234567890\n    },\n"
            "    {\n      \"id\": 2\n    }\n  ],\n  \"total\": 57\n}\n");
  // Names in "fields" are trimmed before they are matched, so " totalScore " selects totalScore.
  // The choice is applied to the reply only: the second logged request has the body {}.
  auto chosen = Call(tools_, "question_list", R"({"fields":[" totalScore ","id"]})");
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_THAT(*chosen, ::testing::HasSubstr("\"totalScore\": 1.50"));
  EXPECT_THAT(*chosen, ::testing::Not(::testing::HasSubstr("difficult")));
  EXPECT_THAT(platform_.Calls(),
              ElementsAre(R"(POST /v1/question/list {"pageIndex":1,"syllabusId":3})",
                          R"(POST /v1/question/list {})"));
}

TEST_F(QuestionToolsTest, RetiredFieldsFailBeforeAnyRequest) {
  struct Case {
    std::string tool, input, want;
  };
  // The retired name is matched after trimming and without regard to case, so " STEM " and "Stem"
  // are both reported as "stem". A name that was retired in another way gets its own message, and
  // a name that was never known gets a third.
  const Case cases[] = {
      {"question_list", R"({"fields":["id"," STEM "]})", "\"stem\" is not a returned field"},
      {"question_get", R"({"id":4,"fields":["Stem"]})", "\"stem\" is not a returned field"},
      {"question_list", R"({"fields":["questionContents"]})", "\"questionContents\" was retired"},
      {"question_get", R"({"id":4,"fields":["name"]})", "unknown field \"name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message(), StartsWith(c.want));
  }
  // Field names are checked before the platform is contacted, so a bad name costs no request, even
  // for question_get with a valid id.
  EXPECT_THAT(platform_.Calls(), IsEmpty());
}

// "fields" must be an array to count. Given as text it selects nothing, so the record falls back
// to its id and loses its status, while the "status" argument still goes out as a filter.
TEST_F(QuestionToolsTest, FieldsGivenAsTextAreNeitherUsedNorSent) {
  platform_.Data("/v1/question/list", R"({"list":[{"id":1,"status":1}],"total":1})");
  auto result = CallUnguarded("question_list", R"({"fields":"status","status":1})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_THAT(*result, ::testing::Not(::testing::HasSubstr("\"status\"")));
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/question/list {"status":1})"));
}

TEST_F(QuestionToolsTest, GetFiltersTheRecord) {
  platform_.Data("/v1/question/byId", R"({"id":9,"difficult":3,"items":[{"id":1}],"secret":"x"})");
  // The id 9.7 is cut to 9 rather than rounded or refused. Only the chosen field comes back: the
  // id is not added to an explicit choice.
  auto result = Call(tools_, "question_get", R"({"id":9.7,"fields":["difficult"]})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "{\n  \"difficult\": 3\n}\n");
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/question/byId {"id":9})"));
  // Setting data again for the same path replaces the earlier reply. An array is not a record, so
  // the call fails with a fixed prefix followed by the cause.
  platform_.Data("/v1/question/byId", "[1]");
  auto wrong = Call(tools_, "question_get", R"({"id":9})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), StartsWith("unexpected question response: "));
}

TEST_F(QuestionToolsTest, CreateForcesStatusOneAndReadsTheNewId) {
  platform_.Data("/v1/question/create", R"({"id":812})");
  // The catalogue's guard refuses "status"; the tool itself overrides it.
  auto result = CallUnguarded(
      "question_create",
      R"({"syllabusId":3,"difficult":2,"status":3,"pastPaperId":4,"indexInPastPaper":1.50})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Question created successfully with ID: 812");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/question/create {"difficult":2,"indexInPastPaper":1.50,"pastPaperId":4,"status":1,"syllabusId":3})"));
}

TEST_F(QuestionToolsTest, CreateReplyOfTheWrongKindIsAReadingFailure) {
  // A quoted number, a negative number, a fraction and an array: none of them gives an unsigned
  // id. The request has already been sent by then, so the error speaks of the response and not of
  // the arguments.
  for (const char* data : {R"({"id":"812"})", R"({"id":-1})", R"({"id":1.5})", "[]"}) {
    SCOPED_TRACE(data);
    platform_.Data("/v1/question/create", data);
    auto result = Call(tools_, "question_create",
                       R"({"syllabusId":3,"difficult":2,"pastPaperId":4,"indexInPastPaper":1})");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message(), StartsWith("unexpected create response: "));
  }
}

// Each input lacks more than one argument, so the message shows which check comes first. A
// syllabusId of 0 counts as not given and is named before pastPaperId. The second input also has
// no difficult, yet pastPaperId is the one reported.
TEST_F(QuestionToolsTest, CreateChecksRequiredArgumentsInOrder) {
  auto result = CallUnguarded("question_create", R"({"indexInPastPaper":1,"syllabusId":0})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "syllabusId is required");
  result = CallUnguarded("question_create", R"({"indexInPastPaper":1,"syllabusId":2})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "pastPaperId is required");
  EXPECT_THAT(platform_.Calls(), IsEmpty());
}

// An edit reads the stored question and then writes a merged body. Here difficult 4 is filled in
// from the record, syllabusId 3 from the call wins over the stored 1, and an explicit null for
// status is sent as null instead of being replaced by the stored 2. The stored totalScore is not
// copied into the write.
TEST_F(QuestionToolsTest, EditKeepsStoredValuesTheCallLeavesOut) {
  platform_.Data("/v1/question/byId",
                 R"({"id":5,"difficult":4,"status":2,"syllabusId":1,"totalScore":10})");
  auto result = CallUnguarded(
      "question_edit",
      R"({"id":5,"syllabusId":3,"pastPaperId":7,"indexInPastPaper":2,"status":null})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Question 5 updated successfully");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/question/byId {"id":5})",
          R"(POST /v1/question/edit {"difficult":4,"id":5,"indexInPastPaper":2,"pastPaperId":7,"status":null,"syllabusId":3})"));
}

// The merge needs the stored record, so a refused read must end the edit. The log holds the read
// alone, and the platform's message comes back without a prefix.
TEST_F(QuestionToolsTest, EditWritesNothingWhenTheReadFails) {
  platform_.Refuse("/v1/question/byId", "题目不存在");
  auto result =
      Call(tools_, "question_edit",
           R"({"id":5,"syllabusId":3,"difficult":1,"pastPaperId":7,"indexInPastPaper":2})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "题目不存在");
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/question/byId {"id":5})"));
}

TEST_F(QuestionToolsTest, DeleteSendsTheTruncatedId) {
  // The id is truncated once for both uses: 3.9 becomes 3 in the request and in the sentence. No
  // reply is set for this path, and the fake still lets the call succeed.
  auto result = Call(tools_, "question_delete", R"({"id":3.9})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Question 3 deleted successfully");
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/question/delete {"id":3})"));
}

TEST_F(QuestionToolsTest, ChapterBindingSendsOneRequestPerKeptChapter) {
  // The item with id 0 is dropped, which leaves 11 and 12 and makes the count 2.
  platform_.Data("/v1/question/item/list", R"({"items":[{"id":11},{"id":0},{"id":12}]})");
  // Chapter 0 is dropped too, but duplicates are kept: [7,0,7] becomes [7 7] and sends the same
  // binding request twice.
  auto added = Call(tools_, "question_add_chapter", R"({"questionId":5,"chapters":[7,0,7]})");
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(*added, "Chapters bound to all 2 sub-questions of question 5: [7 7]");
  auto removed = Call(tools_, "question_remove_chapter", R"({"questionId":5,"chapters":[8]})");
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, "Chapters unbound from all 2 sub-questions of question 5: [8]");
  const std::string list = R"(POST /v1/question/item/list {"questionId":5})";
  const std::string bind7 =
      R"(POST /v1/question/item/batchChapters {"action":"add","chapterId":7,"itemIds":[11,12]})";
  // The items are read once per tool call, not once per chapter: one list request, two for chapter
  // 7, then a second list request for the removal.
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          list, bind7, bind7, list,
          R"(POST /v1/question/item/batchChapters {"action":"remove","chapterId":8,"itemIds":[11,12]})"));
}

TEST_F(QuestionToolsTest, ChapterBindingRefusals) {
  struct Case {
    std::string items_data, input, want;
    // The number of requests expected before the refusal. It is 0 when the chapters themselves are
    // at fault, and 1 when the item list had to be read first.
    size_t calls;
  };
  // Chapters are filtered before anything is sent. The number 0 and the text "7" are both dropped,
  // so [0,"7"] ends up the same as an empty array or a value that is no array.
  const Case cases[] = {
      {"{}", R"({"questionId":5,"chapters":[0,"7"]})", "chapters is required", 0},
      {"{}", R"({"questionId":5,"chapters":[]})", "chapters is required", 0},
      {"{}", R"({"questionId":5,"chapters":7})", "chapters is required", 0},
      {R"({"items":[]})", R"({"questionId":5,"chapters":[7]})",
       "question 5 has no sub-question items yet — chapters bind to question_item rows, so save "
       "the "
       "question's structure first (question_doc_save / the structure editor), then bind",
       1},
      {R"({"items":"x"})", R"({"questionId":5,"chapters":[7]})",
       "unexpected item list response: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A new platform for each case, because the request count below must start from zero.
    FakePlatform platform;
    ToolMap tools = NewQuestionTools(platform.creds(), platform.options());
    platform.Data("/v1/question/item/list", c.items_data);
    auto result = Call(tools, "question_add_chapter", c.input);
    ASSERT_FALSE(result);
    // A prefix match serves both kinds of message: the fixed ones, and the reading failure that
    // ends in a cause.
    EXPECT_THAT(result.error().message(), StartsWith(c.want));
    EXPECT_EQ(platform.Calls().size(), c.calls);
  }
}

TEST_F(QuestionToolsTest, ChapterBindingStopsAtTheFirstRefusal) {
  platform_.Data("/v1/question/item/list", R"({"items":[{"id":11}]})");
  platform_.Refuse("/v1/question/item/batchChapters", "章节不存在");
  auto result = Call(tools_, "question_add_chapter", R"({"questionId":5,"chapters":[7,8]})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "章节不存在");
  // The item list and the binding of chapter 7. Its refusal ends the loop, so chapter 8 is not
  // tried.
  EXPECT_EQ(platform_.Calls().size(), 2u);
}

TEST_F(QuestionToolsTest, ItemListByQuestionOrByChapter) {
  // The reply by question carries no total, so the tool counts the two items. The reply by chapter
  // says 41 for a single record, and that figure is kept.
  platform_.Data("/v1/question/item/list", R"({"items":[{"id":11,"label":"a"},{"id":12}]})");
  platform_.Data("/v1/question/item/byChapter", R"({"list":[{"id":30}],"total":41})");
  auto by_question = Call(tools_, "question_item_list", R"({"questionId":5})");
  ASSERT_TRUE(by_question) << by_question.error().message();
  EXPECT_THAT(*by_question, ::testing::HasSubstr("\"label\": \"a\""));
  EXPECT_THAT(*by_question, ::testing::EndsWith("\"total\": 2\n}\n"));
  auto by_chapter =
      Call(tools_, "question_item_list", R"({"chapterId":9,"pageSize":5,"difficult":2})");
  ASSERT_TRUE(by_chapter) << by_chapter.error().message();
  EXPECT_THAT(*by_chapter, ::testing::EndsWith("\"total\": 41\n}\n"));
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/question/item/list {"questionId":5})",
          R"(POST /v1/question/item/byChapter {"chapterId":9,"difficult":2,"pageSize":5})"));

  // The two ids exclude each other, and one must be usable. A questionId of 0.5 is cut to 0, which
  // counts as not given. Neither call adds to the two requests already logged.
  auto both = Call(tools_, "question_item_list", R"({"questionId":5,"chapterId":9})");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "provide only one of questionId or chapterId");
  auto neither = Call(tools_, "question_item_list", R"({"questionId":0.5})");
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().message(), "questionId or chapterId is required");
  EXPECT_EQ(platform_.Calls().size(), 2u);
}

// An empty list and a value that is no array both clear the chapters, sent as null and reported as
// []. Leaving the argument out altogether is an error instead.
TEST_F(QuestionToolsTest, SetChaptersSendsNullForNoChapters) {
  struct Case {
    std::string input, sent, sentence;
  };
  // Zeros are dropped, so [7,0,9] is sent as [7,9]. A primaryChapterId that is not positive, such
  // as -2, is left out of the request and doesn't fail the call.
  const Case cases[] = {
      {R"({"itemId":11,"chapters":[]})", R"({"chapters":null,"itemId":11})",
       "Chapters set for sub-question 11: []"},
      {R"({"itemId":11,"chapters":"7"})", R"({"chapters":null,"itemId":11})",
       "Chapters set for sub-question 11: []"},
      {R"({"itemId":11,"chapters":[7,0,9],"primaryChapterId":9})",
       R"({"chapters":[7,9],"itemId":11,"primaryChapterId":9})",
       "Chapters set for sub-question 11: [7 9]"},
      {R"({"itemId":11,"chapters":[7],"primaryChapterId":-2})", R"({"chapters":[7],"itemId":11})",
       "Chapters set for sub-question 11: [7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FakePlatform platform;
    ToolMap tools = NewQuestionTools(platform.creds(), platform.options());
    auto result = Call(tools, "question_item_set_chapters", c.input);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.sentence);
    EXPECT_THAT(platform.Calls(), ElementsAre("POST /v1/question/item/setChapters " + c.sent));
  }
  // Run without the guard to reach the tool's own check, which tells an absent "chapters" from an
  // empty one.
  auto missing = CallUnguarded("question_item_set_chapters", R"({"itemId":11})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "chapters is required");
}

TEST_F(QuestionToolsTest, BatchChaptersChecksItsArguments) {
  struct Case {
    std::string input, want;
  };
  // Each input breaks one rule. Ids are filtered and truncated first, so [0] is an empty list and
  // 0.2 is 0. The action is compared exactly: neither a capital letter nor a leading space is
  // forgiven.
  const Case cases[] = {
      {R"({"itemIds":[0],"chapterId":3,"action":"add"})", "itemIds is required"},
      {R"({"itemIds":[4],"chapterId":0.2,"action":"add"})", "chapterId is required"},
      {R"({"itemIds":[4],"chapterId":3,"action":"Add"})", "action must be add or remove"},
      {R"({"itemIds":[4],"chapterId":3,"action":" add"})", "action must be add or remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = CallUnguarded("question_item_batch_chapters", c.input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.want);
  }
  // Checked before the valid call below, which adds its own request to the same log.
  EXPECT_THAT(platform_.Calls(), IsEmpty());
  auto ok = Call(tools_, "question_item_batch_chapters",
                 R"({"itemIds":[4,0,5],"chapterId":3,"action":"remove"})");
  ASSERT_TRUE(ok) << ok.error().message();
  // The count is of the ids kept: [4,0,5] sends 4 and 5 and reports 2.
  EXPECT_EQ(*ok, "Chapter 3 unbound from 2 sub-questions");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/question/item/batchChapters {"action":"remove","chapterId":3,"itemIds":[4,5]})"));
}

TEST_F(QuestionToolsTest, DocGetRendersOnlyForTrue) {
  platform_.Data("/v1/question/doc/get", R"({"b":1.50,"a":"<p>"})");
  platform_.Data("/v1/question/doc/render", R"({"html":"x"})");
  // The text "true" is not the boolean, so the stored document is read. Only the boolean true
  // switches to the render path, and "resolve" itself is not part of either request.
  auto plain = Call(tools_, "question_doc_get", R"({"questionId":5,"resolve":"true"})");
  ASSERT_TRUE(plain) << plain.error().message();
  // The document is written again with sorted keys and indentation, but "<p>" is not escaped and
  // 1.50 keeps its last zero.
  EXPECT_EQ(*plain, "{\n  \"a\": \"<p>\",\n  \"b\": 1.50\n}\n");
  auto rendered = Call(tools_, "question_doc_get", R"({"questionId":5,"resolve":true})");
  ASSERT_TRUE(rendered) << rendered.error().message();
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/question/doc/get {"questionId":5})",
                                             R"(POST /v1/question/doc/render {"questionId":5})"));
}

TEST_F(QuestionToolsTest, DocSaveSendsTheDocumentAndReportsTheSave) {
  struct Case {
    std::string reply, sentence;
  };
  // The warning depends on itemsRemoved alone. With one removed and no bindings dropped the second
  // clause is left out, with 2 and 3 both appear, and with none removed there is no warning
  // although bindingsDropped is 3.
  const Case cases[] = {
      {R"({"version":4,"items":[{"id":11},{"id":12}],"itemsRemoved":1,"bindingsDropped":0})",
       "Question 5 document saved (version 4); item ids: [11, 12]; WARNING: 1 stored "
       "sub-question(s) deleted"},
      {R"({"version":4,"items":[{"id":11}],"itemsRemoved":2,"bindingsDropped":3})",
       "Question 5 document saved (version 4); item ids: [11]; WARNING: 2 stored sub-question(s) "
       "deleted with 3 chapter binding(s) — rebind via question_item_* if unintended"},
      {R"({"version":1,"items":[],"itemsRemoved":0,"bindingsDropped":3})",
       "Question 5 document saved (version 1); item ids: []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    platform_.Data("/v1/question/doc/save", c.reply);
    // The guard takes a null version for a missing one; the tool sends 0.
    auto result = CallUnguarded("question_doc_save",
                                R"({"questionId":5,"version":null,"doc":{"nodes":[1.50]}})");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.sentence);
  }
  // The three cases share one platform, so the last logged request is the one to look at. The
  // document goes out as given, with 1.50 unchanged.
  EXPECT_EQ(platform_.Calls().back(),
            R"(POST /v1/question/doc/save {"doc":{"nodes":[1.50]},"questionId":5,"version":0})");
  // The reply of the last case is still in place, so this call succeeds. A true confirmRebuild is
  // passed on, and an empty object is accepted as a document.
  auto confirmed = Call(tools_, "question_doc_save",
                        R"({"questionId":5,"version":3,"doc":{},"confirmRebuild":true})");
  ASSERT_TRUE(confirmed) << confirmed.error().message();
  EXPECT_EQ(
      platform_.Calls().back(),
      R"(POST /v1/question/doc/save {"confirmRebuild":true,"doc":{},"questionId":5,"version":3})");
}

TEST_F(QuestionToolsTest, DocSaveRefusals) {
  struct Case {
    std::string input, want;
  };
  // Version and doc treat null differently: a null version is accepted, so only leaving it out
  // fails, while a null doc is refused just like an absent one.
  const Case cases[] = {
      {R"({"questionId":5,"doc":{}})", "version is required"},
      {R"({"questionId":5,"version":1,"doc":null})", "doc is required"},
      {R"({"questionId":5,"version":1})", "doc is required"},
      {R"({"version":1,"doc":{}})", "questionId is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = CallUnguarded("question_doc_save", c.input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.want);
  }
  EXPECT_THAT(platform_.Calls(), IsEmpty());
  // A version given as text can't be read as a number. This is found after the save request was
  // sent, so the error doesn't mean that nothing was stored.
  platform_.Data("/v1/question/doc/save", R"({"version":"4"})");
  auto wrong = Call(tools_, "question_doc_save", R"({"questionId":5,"version":1,"doc":{}})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), StartsWith("unexpected save response: "));
}

TEST_F(QuestionToolsTest, AnswersComeBackAsTheReplyData) {
  // The answers aren't filtered by field. They are only laid out again with sorted keys, "&" stays
  // unescaped and 1.0 keeps its decimal.
  platform_.Data("/v1/question/answers", R"({"z":[1.0],"a":"&"})");
  auto result = Call(tools_, "question_answers_get", R"({"questionId":5})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "{\n  \"a\": \"&\",\n  \"z\": [\n    1.0\n  ]\n}\n");
}

// The fetch functions take credentials and an id, with no tool map or options. Unlike question_get
// they drop no field: "secret" is still in the full record.
TEST(FetchQuestionTest, FullRecordAndDocumentOnTheirOwnClient) {
  FakePlatform platform;
  platform.Data("/v1/question/byId", R"({"id":7,"secret":"kept","score":2.50})");
  platform.Data("/v1/question/doc/get", R"({"questionId":7,"nodes":[]})");
  auto full = FetchQuestionFull(platform.creds(), 7);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(*full, "{\n  \"id\": 7,\n  \"score\": 2.50,\n  \"secret\": \"kept\"\n}\n");
  auto doc = FetchQuestionDoc(platform.creds(), 7);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(*doc, "{\n  \"nodes\": [],\n  \"questionId\": 7\n}\n");
  EXPECT_THAT(platform.Calls(), ElementsAre(R"(POST /v1/question/byId {"id":7})",
                                            R"(POST /v1/question/doc/get {"questionId":7})"));

  // An array and a bare text are valid JSON but not objects. Each function has its own prefix, so
  // the caller can tell which reply was at fault.
  platform.Data("/v1/question/byId", "[]");
  platform.Data("/v1/question/doc/get", "\"text\"");
  auto bad_full = FetchQuestionFull(platform.creds(), 7);
  ASSERT_FALSE(bad_full);
  EXPECT_THAT(bad_full.error().message(), StartsWith("unexpected question response: "));
  auto bad_doc = FetchQuestionDoc(platform.creds(), 7);
  ASSERT_FALSE(bad_doc);
  EXPECT_THAT(bad_doc.error().message(), StartsWith("unexpected doc response: "));

  // A refusal set later takes the place of the data set for the same path.
  platform.Refuse("/v1/question/byId", "no such question");
  auto refused = FetchQuestionFull(platform.creds(), 7);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no such question");
  // Empty credentials end the fetch with the fixed message for a missing sign-in, not with the
  // unreadable reply still set for this path.
  auto signed_out = FetchQuestionDoc([] { return PlatformCredentials{}; }, 7);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message(), kNoCredentialsMessage);
}

}  // namespace
}  // namespace desktop::tools
