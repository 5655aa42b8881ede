/*
 * Runs the catalogue tools against a loopback server and checks two things: the text or error a
 * tool gives back and the requests that reached the server. A test scripts the reply data for a
 * path, calls a tool by name through the schema guard, then reads the recorded calls in arrival
 * order. A path left unscripted answers success with null data, and several tests rely on that.
 * Tests that loop over replies build a new server and tool map for each one, so no reply or
 * recording carries over.
 */
#include "clients/agent/desktop/internal/tools/platform/crud_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/crud_family.h"

namespace desktop::tools {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so the request record starts empty. platform_ has
// to stay declared before tools_, because members are initialised in declaration order and tools_
// is built from platform_'s credentials and options.
class CrudToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  ToolMap tools_ = NewCRUDTools(platform_.creds(), platform_.options());
};

// Forty is eight families times five operations. The helper only looks for the catalogue's entries
// among the tools, so the size check is what would catch an extra tool.
TEST_F(CrudToolsTest, FortyGuardedToolsFromTheCatalogue) {
  const std::vector<tooldesc::Tool> entries = tooldesc::AllCRUDTools();
  ASSERT_EQ(tools_.size(), 40u);
  // An ASSERT inside a helper returns from the helper alone; this wrapper makes a missing tool end
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

// The expected calls are gathered in the order the loop makes them, get and then delete for each
// family, because Calls() lists requests in arrival order.
TEST_F(CrudToolsTest, EveryFamilyReachesItsOwnPaths) {
  ASSERT_EQ(CrudFamilies().size(), 8u);
  std::vector<std::string> want;
  for (const CrudFamily& family : CrudFamilies()) {
    // Only the get path needs a record. The delete runs on the default null data, which shows that
    // a delete succeeds without any data in the reply.
    platform_.Data(family.paths.by_id, R"({"id":1,"name":"n"})");
    ASSERT_TRUE(Call(tools_, family.prefix + "_get", R"({"id":1})")) << family.prefix;
    ASSERT_TRUE(Call(tools_, family.prefix + "_delete", R"({"id":1})")) << family.prefix;
    want.push_back("POST " + family.paths.by_id + R"( {"id":1})");
    want.push_back("POST " + family.paths.del + R"( {"id":1})");
  }
  EXPECT_EQ(platform_.Calls(), want);
  // The loop takes its expected paths from the family table itself, so a wrong path in the table
  // would pass there. These literals pin a few entries, and with them the positions 4, 5 and 7 in
  // catalogue order.
  const CrudFamily& series = CrudFamilies()[5];
  EXPECT_EQ(series.prefix, "paper_series");
  EXPECT_EQ(series.paths.by_id, "/v1/pastPaper/series/getById");
  EXPECT_EQ(CrudFamilies()[4].paths.list, "/v1/syllabus/examNode/list");
  EXPECT_EQ(CrudFamilies()[7].paths.edit, "/v1/paper/past/edit");
}

// The requested fields only shape the result and are not sent to the platform. They were asked for
// as name, id but come out as id, name; "extra" is dropped, and the second record, which has no
// name, simply lacks that key. Its id, 12345678901234567890, is above the signed 64-bit maximum
// and would lose digits as a double, so the match proves that the number's text is kept.
TEST_F(CrudToolsTest, ListSendsArgumentsWithoutFieldsAndKeepsRequestedFields) {
  platform_.Data(
      "/v1/organisation/list",
      R"({"list":[{"id":1,"name":"A<b>","extra":true},{"id":12345678901234567890}],"total":2})");
  auto result =
      Call(tools_, "organisation_list", R"({"pageIndex":2,"pageSize":5,"fields":["name","id"]})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "{\n"
            "  \"records\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"name\": \"A<b>\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": 12345678901234567890\n"
            "    }\n"
            "  ],\n"
            "  \"total\": 2\n"
            "}\n");
  auto requests = platform_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // requests() gives the path as the server saw it, with the "/api" prefix that Calls() strips.
  EXPECT_EQ(requests[0].path, "/api/v1/organisation/list");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].body, R"({"pageIndex":2,"pageSize":5})");
}

// With no fields argument the record is cut down to id and name, so parentId and syllabusId do not
// appear although the reply holds them.
TEST_F(CrudToolsTest, ListWithoutFieldsKeepsIdAndName) {
  platform_.Data("/v1/chapter/list",
                 R"({"list":[{"id":3,"name":"Algebra","parentId":0,"syllabusId":9}],"total":1})");
  auto result = Call(tools_, "chapter_list", R"({"syllabusId":9})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(
      *result,
      "{\n  \"records\": [\n    {\n      \"id\": 3,\n      \"name\": \"Algebra\"\n    }\n  ],\n"
      "  \"total\": 1\n}\n");
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/chapter/list {"syllabusId":9})"));
}

// Null data, a missing list and a null list with a null total all read as an empty page with total
// 0, not as an error. The empty input string counts as a call without arguments.
TEST_F(CrudToolsTest, ListRepliesWithoutRecords) {
  for (std::string data : {"null", R"({"total":0})", R"({"list":null,"total":null})"}) {
    FakePlatform platform;
    platform.Data("/v1/syllabus/list", data);
    auto result = Call(NewCRUDTools(platform.creds(), platform.options()), "syllabus_list", "");
    ASSERT_TRUE(result) << data << ": " << result.error().message();
    EXPECT_EQ(*result, "{\n  \"records\": [],\n  \"total\": 0\n}\n") << data;
  }
}

TEST_F(CrudToolsTest, ListRefusesAReplyOfTheWrongShape) {
  // In turn: data that is no object, a list that is no array, a list element that is no object,
  // and a total that is no whole number.
  for (std::string data : {"[]", R"({"list":"x"})", R"({"list":[1]})", R"({"total":1.5})"}) {
    FakePlatform platform;
    platform.Data("/v1/syllabus/list", data);
    auto result = Call(NewCRUDTools(platform.creds(), platform.options()), "syllabus_list", "{}");
    ASSERT_FALSE(result) << data;
    EXPECT_THAT(result.error().message(), StartsWith("unexpected list response: ")) << data;
  }
}

// The allowed names differ by family: organisations offer id and name, while the list for past
// papers goes on with year. The check comes before the post, so a misspelt field costs no request.
TEST_F(CrudToolsTest, UnknownFieldFailsBeforeAnyRequest) {
  auto result = Call(tools_, "organisation_list", R"({"fields":["foo"]})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "unknown field \"foo\" — allowed: id, name");
  auto get = Call(tools_, "past_paper_get", R"({"id":1,"fields":["stem"]})");
  ASSERT_FALSE(get);
  EXPECT_THAT(get.error().message(),
              StartsWith("unknown field \"stem\" — allowed: id, name, year"));
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

// A required id counts as absent when it is missing, null, 0, an empty string or 0.4, which fits
// the cutting of ids to whole numbers seen in the other tests. The edit without a name is refused
// before its read, so not even that request goes out.
TEST_F(CrudToolsTest, RequiredArgumentsFailBeforeAnyRequest) {
  struct Case {
    std::string tool, input, want;
  };
  for (const Case& c :
       std::vector<Case>{{"chapter_list", R"({"syllabusId":0})", "syllabusId is required"},
                         {"exam_node_list", R"({"syllabusId":""})", "syllabusId is required"},
                         {"syllabus_create", R"({"name":"S","qualificationId":0.4})",
                          "qualificationId is required"},
                         {"past_paper_edit", R"({"id":1})", "name is required"},
                         {"organisation_get", R"({})", "id is required"},
                         {"organisation_delete", R"({"id":null})", "id is required"}}) {
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_FALSE(result) << c.tool;
    EXPECT_EQ(result.error().message(), c.want) << c.tool;
    // The tool's own check says the same when it is called without the guard.
    auto* guard = dynamic_cast<SchemaGuard*>(tools_.at(c.tool).get());
    // The cast gives null for a tool that is not wrapped in the guard, so this must hold before
    // the next line follows the pointer.
    ASSERT_NE(guard, nullptr);
    auto own = guard->wrapped()->Execute(base::Context::Background(), c.input);
    ASSERT_FALSE(own) << c.tool;
    EXPECT_EQ(own.error().message(), c.want) << c.tool;
  }
  // Covers both rounds, the guarded calls and the direct ones.
  EXPECT_THAT(platform_.requests(), IsEmpty());
}

// The four scripted replies are used up in turn, so the order of the four calls below must match
// the order of the list.
TEST_F(CrudToolsTest, GetFiltersTheRecordOrAnswersNull) {
  platform_.DataSequence("/v1/paper/past/getById",
                         {R"({"id":4,"name":"P1","year":2023})", "null", R"({"id":5})", "[1]"});
  auto year = Call(tools_, "past_paper_get", R"({"id":4.9,"fields":["year"]})");
  ASSERT_TRUE(year) << year.error().message();
  EXPECT_EQ(*year, "{\n  \"year\": 2023\n}\n");
  auto none = Call(tools_, "past_paper_get", R"({"id":4})");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, "null");
  // A record that exists but lacks the requested field gives an empty object, which a caller can
  // tell from the "null" of a record that does not exist.
  auto bare = Call(tools_, "past_paper_get", R"({"id":5,"fields":["year"]})");
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(*bare, "{}\n");
  auto wrong = Call(tools_, "past_paper_get", R"({"id":6})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), StartsWith("unexpected record response: "));
  // The id 4.9 went out as 4, and fields was left out of the body.
  EXPECT_EQ(platform_.requests()[0].body, R"({"id":4})");
}

TEST_F(CrudToolsTest, CreateSendsTheArgumentsAndReportsTheNewId) {
  platform_.Data("/v1/syllabus/create", R"({"id":7})");
  auto result = Call(tools_, "syllabus_create",
                     R"({"name":"Maths <9709>","qualificationId":30.0,"code":"9709"})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Syllabus created successfully with ID: 7");
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/syllabus/create {"code":"9709","name":"Maths \u003c9709\u003e","qualificationId":30.0})"));
}

TEST_F(CrudToolsTest, CreateWithoutIdInTheReply) {
  // A new id has to be a positive number: a missing one, null data, 0, the text "7" and -1 all end
  // in the same error, even though the platform reported success.
  for (std::string data : {"{}", "null", R"({"id":0})", R"({"id":"7"})", R"({"id":-1})"}) {
    FakePlatform platform;
    platform.Data("/v1/organisation/create", data);
    auto result = Call(NewCRUDTools(platform.creds(), platform.options()), "organisation_create",
                       R"({"name":"Org"})");
    ASSERT_FALSE(result) << data;
    EXPECT_EQ(result.error().message(),
              "create succeeded but response carried no id (server contract changed?)")
        << data;
  }
}

// Both paths answer with the default null data, the same reply that makes organisation_create fail
// above. These two families accept it and report success without an id.
TEST_F(CrudToolsTest, PaperSeriesAndCodesNeedNoId) {
  auto code = Call(tools_, "paper_code_create", R"({"name":"P1","syllabusId":2})");
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(*code, "Paper code created successfully");
  auto series = Call(tools_, "paper_series_create", R"({"name":"June","syllabusId":2})");
  ASSERT_TRUE(series) << series.error().message();
  EXPECT_EQ(*series, "Paper series created successfully");
}

// An edit is two posts: read the current record, then write it back whole with the arguments laid
// over it. Members the caller did not name, such as parentId and the score written 1.50, therefore
// survive. The id 12.2 is cut to 12 in both requests. The second edit reads the same scripted
// record again, which is why its write carries "Old" and not "New".
TEST_F(CrudToolsTest, EditReadsMergesAndWritesTheWholeRecord) {
  platform_.Data("/v1/chapter/byId",
                 R"({"id":12,"name":"Old","parentId":3,"syllabusId":9,"score":1.50})");
  auto result = Call(tools_, "chapter_edit", R"({"id":12.2,"name":"New"})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Chapter 12 updated successfully");
  // Without the guard extra keys are overlaid too, except fields and id.
  auto* guard = dynamic_cast<SchemaGuard*>(tools_.at("chapter_edit").get());
  ASSERT_NE(guard, nullptr);
  auto own = guard->wrapped()->Execute(base::Context::Background(),
                                       R"({"id":12,"fields":["id"],"sortOrder":2})");
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_THAT(
      platform_.Calls(),
      ElementsAre(
          R"(POST /v1/chapter/byId {"id":12})",
          R"(POST /v1/chapter/edit {"id":12,"name":"New","parentId":3,"score":1.50,"syllabusId":9})",
          R"(POST /v1/chapter/byId {"id":12})",
          R"(POST /v1/chapter/edit {"id":12,"name":"Old","parentId":3,"score":1.50,"sortOrder":2,"syllabusId":9})"));
}

// If the read is refused, finds null or returns something that is no record, there is nothing to
// merge into, so the edit stops before its write.
TEST_F(CrudToolsTest, EditWritesNothingWhenTheReadFails) {
  platform_.Refuse("/v1/qualification/byId", "记录不存在");
  auto refused = Call(tools_, "qualification_edit", R"({"id":5,"name":"Q"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "记录不存在");

  // A second server with nothing scripted answers null data, which stands for a record that does
  // not exist.
  FakePlatform platform;
  ToolMap tools = NewCRUDTools(platform.creds(), platform.options());
  auto missing = Call(tools, "qualification_edit", R"({"id":5,"name":"Q"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Qualification 5 not found — nothing was updated");
  EXPECT_THAT(platform.Calls(), ElementsAre(R"(POST /v1/qualification/byId {"id":5})"));

  platform.Data("/v1/qualification/byId", "[]");
  auto wrong = Call(tools, "qualification_edit", R"({"id":5,"name":"Q"})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), StartsWith("unexpected record response: "));
  // Two calls are the two reads on this server, one for the missing record and one for the wrong
  // shape; a write would make it three.
  EXPECT_EQ(platform.Calls().size(), 2u);
}

// The id is cut, not rounded: 3.9 deletes node 3, where rounding would delete node 4. The sentence
// names the id that was really sent.
TEST_F(CrudToolsTest, DeleteTruncatesTheId) {
  auto result = Call(tools_, "exam_node_delete", R"({"id":3.9})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "Exam node 3 deleted successfully");
  EXPECT_THAT(platform_.Calls(), ElementsAre(R"(POST /v1/syllabus/examNode/delete {"id":3})"));
}

TEST_F(CrudToolsTest, PlatformErrorsComeBackUnchanged) {
  // The refusal arrives with HTTP status 403, yet the caller gets the platform's own message,
  // without its surrounding spaces.
  platform_.Refuse("/v1/organisation/delete", " 没有权限 ", 403);
  auto refused = Call(tools_, "organisation_delete", R"({"id":2})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "没有权限");

  ToolMap signed_out = NewCRUDTools([] { return PlatformCredentials{}; });
  auto no_creds = Call(signed_out, "organisation_list", "{}");
  ASSERT_FALSE(no_creds);
  EXPECT_EQ(no_creds.error().message(), "backend credentials not set — log in to Zendro first");

  // An array is valid JSON, but the arguments must be an object.
  auto bad_input = Call(tools_, "organisation_list", "[1]");
  ASSERT_FALSE(bad_input);
  EXPECT_THAT(bad_input.error().message(), StartsWith("invalid input: "));
}

}  // namespace
}  // namespace desktop::tools
