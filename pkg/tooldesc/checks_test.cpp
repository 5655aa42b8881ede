/*
 * Tests that pin the argument checks down to their exact error texts, so rewording a message or
 * reordering two checks shows up here. Paging is driven by a table of inputs and outcomes, while
 * the field checks and the description parser use small literal lists. Most cases sit on an edge:
 * zero, blank, duplicate, mixed case, a missing marker. The question-field cases run against the
 * real allow-list instead of a local one, so they also depend on its contents.
 */
#include "pkg/tooldesc/checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"

namespace tooldesc {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(CheckPagingTest, DefaultsBoundsAndOrder) {
  struct Case {
    int64_t index, size;
    int64_t want_index, want_size;
    const char* error;  // nullptr: success
  };
  // On rows with an error the two want values are placeholders and are not compared. The INT64
  // rows show that extreme values meet the same range tests as small ones.
  const Case kCases[] = {
      {0, 0, 1, 20, nullptr},
      {3, 100, 3, 100, nullptr},
      {1, 1, 1, 1, nullptr},
      {-1, 20, 0, 0, "pageIndex must be at least 1"},
      {-1, 500, 0, 0, "pageIndex must be at least 1"},  // the index is checked first
      {1, 101, 0, 0, "pageSize must be between 1 and 100"},
      {1, -5, 0, 0, "pageSize must be between 1 and 100"},
      {INT64_MIN, 0, 0, 0, "pageIndex must be at least 1"},
      {INT64_MAX, INT64_MIN, 0, 0, "pageSize must be between 1 and 100"},
  };
  for (const Case& c : kCases) {
    base::Result<Paging> got = CheckPaging(c.index, c.size);
    SCOPED_TRACE(testing::Message() << c.index << ", " << c.size);
    if (c.error == nullptr) {
      // ASSERT leaves the test on failure, so the value below is read only from a successful
      // result.
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got->page_index, c.want_index);
      EXPECT_EQ(got->page_size, c.want_size);
    } else {
      ASSERT_THAT(got, Not(IsOk()));
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(CheckFieldsTest, TrimsDropsBlanksKeepsOrderAndDuplicates) {
  std::vector<std::string> allowed = {"id", "name"};
  // Five names go in and four come out: the empty one is dropped and "name" stays twice. U+3000,
  // the ideographic space, checks that trimming goes beyond ASCII blanks.
  std::vector<std::string> requested = {" id ", "", "name", "\u3000name\t", "id"};
  base::Result<std::vector<std::string>> got = CheckFields(requested, allowed);
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(*got, ElementsAre("id", "name", "name", "id"));

  // An empty request returns before the loop, while the blank-only one below goes through it; both
  // succeed with an empty list.
  EXPECT_THAT(*CheckFields({}, allowed), IsEmpty());
  EXPECT_THAT(*CheckFields(std::vector<std::string>{"  "}, allowed), IsEmpty());
}

TEST(CheckFieldsTest, FirstUnknownNameIsReportedQuotedWithTheAllowedListInOrder) {
  std::vector<std::string> allowed = {"name", "id"};
  // "id" passes, then " foo " fails after trimming, so the message quotes it without its spaces
  // and "bar" is not reached.
  auto got = CheckFields(std::vector<std::string>{"id", " foo ", "bar"}, allowed);
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(), "unknown field \"foo\" — allowed: name, id");
  EXPECT_TRUE(got.error().Is(base::ErrorKind::kInvalidArgument));

  // Case matters, and the name is quoted with escapes.
  got = CheckFields(std::vector<std::string>{"ID"}, allowed);
  EXPECT_EQ(got.error().message(), "unknown field \"ID\" — allowed: name, id");
  // The trailing line feed is trimmed away before quoting, so only the inner quote and backslash
  // appear escaped.
  got = CheckFields(std::vector<std::string>{"a\"b\\c\n"}, allowed);
  EXPECT_EQ(got.error().message(), "unknown field \"a\\\"b\\\\c\" — allowed: name, id");
  // A tab inside the name survives trimming and is shown as an escape. Joining an empty allowed
  // list adds nothing, so the message ends right after "allowed: ".
  got = CheckFields(std::vector<std::string>{"x\ty"}, std::vector<std::string>{});
  EXPECT_EQ(got.error().message(), "unknown field \"x\\ty\" — allowed: ");
}

TEST(FieldListFromDescTest, ReadsTheListAfterTheMarker) {
  EXPECT_THAT(
      FieldListFromDesc(
          "List all syllabuses (考纲列表). Available fields: id, name, code, qualificationId"),
      ElementsAre("id", "name", "code", "qualificationId"));
  EXPECT_THAT(FieldListFromDesc("List all syllabuses (考纲列表)."), IsEmpty());
  // The list ends at the first ';', '.' or line feed.
  EXPECT_THAT(FieldListFromDesc("x. Available fields: a, b; default a"), ElementsAre("a", "b"));
  EXPECT_THAT(FieldListFromDesc("Available fields: a, b. More: c"), ElementsAre("a", "b"));
  // The cut at the line feed leaves "a,"; after "a" is taken the rest is empty and the loop ends.
  EXPECT_THAT(FieldListFromDesc("Available fields: a,\nb"), ElementsAre("a"));
  // Empty pieces dropped; only the first marker counts.
  EXPECT_THAT(FieldListFromDesc("Available fields: a,, ,b Available fields: c"),
              ElementsAre("a", "b Available fields: c"));
  EXPECT_THAT(FieldListFromDesc("Available fields: "), IsEmpty());
  // The marker includes the space after the colon, so this text has no match.
  EXPECT_THAT(FieldListFromDesc("Available fields:a"), IsEmpty());
}

TEST(CheckQuestionFieldsTest, RefusesTheDocumentFieldsThenChecksTheRest) {
  auto got = CheckQuestionFields(std::vector<std::string>{"id", " Stem "});
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(),
            "\"stem\" is not a returned field — it is the document's search index; call "
            "question_doc_get for the text");

  // Both names are refused ones; the request order decides which message is returned.
  got = CheckQuestionFields(std::vector<std::string>{"QUESTIONCONTENTS", "stem"});
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(),
            "\"questionContents\" was retired — each part is an item node of the document; call "
            "question_doc_get");

  // The document fields win over an unknown name that comes first.
  got = CheckQuestionFields(std::vector<std::string>{"foo", "stem"});
  EXPECT_THAT(got.error().message(), testing::StartsWith("\"stem\" is not a returned field"));

  got = CheckQuestionFields(std::vector<std::string>{"id", "items"});
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(*got, ElementsAre("id", "items"));

  // Comparing the full text fixes the contents and order of QuestionFields, so adding or moving a
  // field there means updating this string.
  got = CheckQuestionFields(std::vector<std::string>{"answer"});
  EXPECT_EQ(got.error().message(),
            "unknown field \"answer\" — allowed: id, difficult, status, syllabusId, pastPaperId, "
            "indexInPastPaper, totalScore, syllabus, pastPaper, items");
}

}  // namespace
}  // namespace tooldesc
