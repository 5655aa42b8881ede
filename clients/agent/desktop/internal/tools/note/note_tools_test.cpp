#include "clients/agent/desktop/internal/tools/note/note_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/testing/loopback_port.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::tools::note {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace notes = ::desktop::note;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr char kId1[] = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr char kId2[] = "1a2b3c4d-0000-4000-8000-00000000000b";
const base::Context kBackground = base::Context::Background();

// A notes store in a temporary folder handing out fixed ids, and the note
// tools over it talking to `platform_url`.
class NoteToolsTest : public ::testing::Test {
 protected:
  void Build(const std::string& platform_url) {
    notes::ServiceOptions options;
    options.new_id = [this]() -> base::Result<std::string> {
      return next_id_++ == 0 ? std::string(kId1) : std::string(kId2);
    };
    auto service = notes::NewServiceAt(dir_.path() / "notes", std::move(options));
    ASSERT_THAT(service, IsOk());
    svc_ = *service;
    tools_ = NewNoteTools(svc_,
                          [platform_url] {
                            return PlatformCredentials{platform_url, "tok"};
                          },
                          {.timeout = 5s});
  }

  base::Result<std::string> Run(const std::string& name, std::string_view input) {
    return tools_.at(name)->Execute(kBackground, input);
  }

  paths::testing::TempDir dir_;
  std::atomic<int> next_id_{0};
  std::shared_ptr<notes::Service> svc_;
  std::map<std::string, std::shared_ptr<Tool>> tools_;
};

TEST_F(NoteToolsTest, ToolsAsTheModelSeesThem) {
  Build("http://127.0.0.1:1");
  std::vector<std::string> names;
  for (const auto& [name, tool] : tools_) {
    EXPECT_EQ(tool->Name(), name);
    names.push_back(name);
  }
  EXPECT_THAT(names, ElementsAre("note_create", "note_delete", "note_edit"));
  EXPECT_EQ(tools_["note_create"]->InputSchema(),
            R"({"properties":{"chapter_id":{"description":"The chapter the note is filed under )"
            R"((from chapter_list).","type":"integer"},"content":{"description":"The note body )"
            R"(in markdown. Use \u003c!--slide--\u003e to mark page breaks if it should also be )"
            R"(readable as slides.","type":"string"},"mode":{"description":"How the app should )"
            R"(open it. Defaults to both.","enum":["note","slide","both"],"type":"string"},)"
            R"("syllabus_id":{"description":"The 考纲 (syllabus) this chapter belongs to.",)"
            R"("type":"integer"},"title":{"description":"Title shown in the sidebar (e.g. )"
            R"(\"细胞周期\").","type":"string"}},"required":["title","syllabus_id","chapter_id",)"
            R"("content"],"type":"object"})");
  EXPECT_EQ(tools_["note_edit"]->InputSchema(),
            R"({"properties":{"content":{"description":"The complete new body in markdown.",)"
            R"("type":"string"},"id":{"description":"The note id.","type":"string"},"title":)"
            R"({"description":"New title, if it should change.","type":"string"}},)"
            R"("required":["id","content"],"type":"object"})");
  EXPECT_EQ(tools_["note_delete"]->InputSchema(),
            R"({"properties":{"id":{"description":"The note id.","type":"string"}},)"
            R"("required":["id"],"type":"object"})");
  EXPECT_THAT(tools_["note_create"]->Description(),
              HasSubstr("with `<!--slide-->` between pages, as slides. Markdown: $...$ / $$...$$ "
                        "for maths, \\ce{...} for chemistry"));
}

// The page's note card reads this reply from the shared fixture folder
// (frontend/testdata/tool_results), so the two sides cannot drift apart.
// ZK_UPDATE_FIXTURES=1 rewrites the fixture. The test runs with ZK_SOURCE_DIR
// set to the source root.
void MatchPageFixture(const std::string& tool, const std::string& reply) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  const auto path = base::fs::PathFromUtf8(root ? root : ".") /
                    "clients/agent/desktop/frontend/testdata/tool_results" /
                    base::fs::PathFromUtf8(tool + ".json");
  if (std::getenv("ZK_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(path, std::ios::binary) << reply;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), reply) << path;
}

TEST_F(NoteToolsTest, KnownChapterReplacesTheModelsSyllabusAndNames) {
  TestServer server;
  server.On("/api/v1/chapter/byId",
            Reply::Json(R"({"code":0,"message":"ok","data":{"id":12,"name":"细胞的分裂 ",)"
                        R"("syllabus":{"id":99,"name":"生物 <A>"},"extra":[1]}})"));
  Build(server.Url());
  auto result =
      Run("note_create",
          R"({"title":"Mitosis & me","syllabus_id":7,"chapter_id":12,)"
          R"("syllabus_name":"Model's","chapter_name":"Guess","content":" # M\n","mode":"Slide"})");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result,
            R"({"action":"created","chapterId":12,"chapterName":"细胞的分裂","chars":3,)"
            R"("id":"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b","mode":"slide","summary":)"
            R"("已创建笔记《Mitosis \u0026 me》（生物 \u003cA\u003e / 细胞的分裂），3 字符。)"
            R"(点下面的按钮可以直接打开。","syllabusId":99,"syllabusName":"生物 \u003cA\u003e",)"
            R"("title":"Mitosis \u0026 me"})");
  MatchPageFixture("note_create", *result);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v1/chapter/byId");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].body, R"({"id":12})");

  auto stored = svc_->Get(kId1);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->note.syllabus_id, 99u);
  EXPECT_EQ(stored->note.syllabus_name, "生物 <A>");
  EXPECT_EQ(stored->content, "# M");
}

TEST_F(NoteToolsTest, UnknownChapterFilesUnderHashIdWithTheModelsSyllabus) {
  TestServer server;
  server.On("/api/v1/chapter/byId", std::vector<Reply>{
                                        Reply::Json(R"({"code":404,"message":"no such chapter"})"),
                                        Reply::Json(R"({"code":0,"data":{"name":"  "}})"),
                                        Reply::Json(R"({"code":0,"data":{"name":5}})"),
                                    });
  const std::string platforms[] = {
      server.Url(), server.Url(), server.Url(),
      "http://127.0.0.1:" + std::to_string(base::testing::UnusedLoopbackPort())};
  for (const std::string& platform : platforms) {
    SCOPED_TRACE(platform);
    next_id_ = 0;
    Build(platform);
    auto result =
        Run("note_create", R"({"title":"T","syllabus_id":7,"chapter_id":12,"content":"x"})");
    ASSERT_THAT(result, IsOk());
    auto card = base::json::Parse(*result);
    ASSERT_THAT(card, IsOk());
    EXPECT_EQ(*card->Find("chapterName"), base::json::Value("#12"));
    EXPECT_EQ(*card->Find("syllabusName"), base::json::Value(""));
    EXPECT_EQ(*card->Find("syllabusId"), base::json::Value(7));
    ASSERT_THAT(svc_->Delete(kId1), IsOk());
  }
}

TEST_F(NoteToolsTest, CreateFailures) {
  TestServer server;
  server.On("/api/v1/chapter/byId", Reply::Json(R"({"code":1,"message":"x"})"));
  Build(server.Url());
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"title":"T","chapter_id":12,"content":"x"})",
       "syllabus_id and chapter_id are required (a note is filed under a chapter; look them up "
       "with chapter_list)"},
      {R"({"title":"T","syllabus_id":7,"chapter_id":0})",
       "syllabus_id and chapter_id are required (a note is filed under a chapter; look them up "
       "with chapter_list)"},
      {R"({"title":"  ","syllabus_id":7,"chapter_id":12})", "title is required"},
      {R"({"title":"T","syllabus_id":7,"chapter_id":12,"mode":"page"})",
       R"(mode must be one of note | slide | both, got "page")"},
      {R"({"title":"T","syllabus_id":"7","chapter_id":12})", "failed to parse input: "},
      {R"({"title":"T","syllabus_id":-7,"chapter_id":12})", "failed to parse input: "},
      {"", "failed to parse input: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Run("note_create", c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_THAT(result.error().message(), StartsWith(c.error));
  }
  EXPECT_TRUE(svc_->List()->empty());
}

TEST_F(NoteToolsTest, EditAndDelete) {
  TestServer server;
  server.On("/api/v1/chapter/byId", Reply::Json(R"({"code":1,"message":"x"})"));
  Build(server.Url());
  ASSERT_TRUE(Run("note_create",
                  R"({"title":"Old \"one\"","syllabus_id":7,"chapter_id":12,"content":"body"})")
                  .has_value());

  auto renamed =
      Run("note_edit", std::string(R"({"id":")") + kId1 + R"(","title":"New","content":"abc"})");
  ASSERT_THAT(renamed, IsOk());
  EXPECT_THAT(*renamed, StartsWith(R"({"action":"updated","chapterId":12,"chapterName":"#12",)"
                                   R"("chars":3,)"));
  EXPECT_THAT(*renamed, HasSubstr(R"("summary":"已更新笔记《New》（ / #12），3 字符。)"));

  auto emptied = Run("note_edit", std::string(R"({"id":")") + kId1 + R"("})");
  ASSERT_THAT(emptied, IsOk());
  EXPECT_EQ(svc_->Get(kId1)->content, "");
  EXPECT_EQ(svc_->Get(kId1)->note.title, "New");

  struct Case {
    const char* tool;
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"note_edit", R"({"content":"x"})",
       "id is required (the open note's id is in the 笔记 section of your context)"},
      {"note_edit", R"({"id":"ABC","content":"x"})", R"(invalid note id "ABC")"},
      {"note_delete", "{}", "id is required"},
      {"note_delete", R"({"id":"../notes"})", R"(invalid note id "../notes")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Run(c.tool, c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), c.error);
  }

  ASSERT_THAT(svc_->Update(kId1, "Old \"one\"\n", ""), IsOk());
  const std::string del = std::string(R"({"id":")") + kId1 + R"("})";
  auto deleted = Run("note_delete", del);
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, std::string(R"(Deleted note "Old \"one\"" (id=)") + kId1 + ").");
  auto again = Run("note_delete", del);
  ASSERT_THAT(again, Not(IsOk()));
  EXPECT_EQ(again.error().message(), std::string("note ") + kId1 + " not found");
}

TEST_F(NoteToolsTest, CharsCountCodePoints) {
  TestServer server;
  server.On("/api/v1/chapter/byId", Reply::Json(R"({"code":1,"message":"x"})"));
  Build(server.Url());
  std::string content;
  for (int i = 0; i < 1200; ++i) content += "学";
  ASSERT_EQ(content.size(), 3600u);
  auto result = Run("note_create", R"({"title":"T","syllabus_id":7,"chapter_id":12,"content":")" +
                                       content + R"("})");
  ASSERT_THAT(result, IsOk());
  auto card = base::json::Parse(*result);
  ASSERT_THAT(card, IsOk());
  EXPECT_EQ(*card->Find("chars"), base::json::Value(1200));
  EXPECT_THAT(card->Find("summary")->AsString(), HasSubstr("），1200 字符。"));
}

}  // namespace
}  // namespace desktop::tools::note
