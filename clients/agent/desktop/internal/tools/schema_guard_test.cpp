/*
 * Checks that a guard put round a tool refuses arguments that do not fit the tool's catalogue
 * entry and otherwise hands them on untouched. A call runs from the guard's Execute to the
 * PostingTool behind it and from there by HTTP to a loopback server, so the tests look at the
 * result, at the inputs the tool recorded and at the requests the server saw. Within one test the
 * server's request count keeps growing, while inner_ is replaced each time a guarded tool is
 * built; a case must therefore check inner_ before the next one is built.
 */
#include "clients/agent/desktop/internal/tools/schema_guard.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/http/client.h"
#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "base/text/trim.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::Not;

// A platform tool in the shape of the real families: it takes its name,
// description and schema from the catalogue entry (or is given them), decodes
// its arguments itself and posts them to the platform, here the loopback
// server. It records every input it was handed, exactly as it came.
class PostingTool : public BaseTool {
 public:
  PostingTool(std::string name, std::string description, std::string schema, std::string url)
      : BaseTool(std::move(name), std::move(description), std::move(schema)),
        url_(std::move(url)) {}

  // Records the input before judging it, so an input that the tool itself then rejects still shows
  // in inputs(). That is how a test tells a refusal by the guard (nothing recorded) from one by
  // the tool.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override {
    {
      // The lock ends with this block, before the request, so inputs() need not wait for a slow
      // reply.
      std::lock_guard<std::mutex> lock(mu_);
      inputs_.emplace_back(input);
    }
    std::string body(input);
    // Blank input means no arguments: " \t\n" is recorded as it came but posted as "{}", which is
    // the one case where body and input differ.
    if (base::text::TrimSpace(input).empty()) {
      body = "{}";
    } else {
      // The parsed value is only a check and is then dropped; the original text is posted. Number
      // text such as 1.50 and outer spaces therefore reach the server as written. A bare null
      // parses but is no object, so it fails here without a request.
      auto parsed = base::json::Parse(input);
      if (!parsed || !parsed->is_object()) {
        return base::Fail("posting tool: arguments are not one object",
                          base::ErrorKind::kInvalidArgument);
      }
    }
    auto request = base::http::Request::Post(url_, body, "application/json");
    request.headers.Set("Authorization", "Bearer token");
    ASSIGN_OR_RETURN(base::http::Response response, client_.Do(ctx, request));
    // Turns an HTTP status into an error of the tool's own, "HTTP 500" for 500, whose text and
    // kind the guard has to leave alone.
    if (response.status >= 400) {
      return base::Fail(fmt::format("HTTP {}", response.status), base::ErrorKind::kIo);
    }
    return response.body;
  }

  // Returns a copy made under the lock, so the caller can go through it without holding mu_.
  std::vector<std::string> inputs() const {
    std::lock_guard<std::mutex> lock(mu_);
    return inputs_;
  }

 private:
  std::string url_;
  base::http::Client client_{base::http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};
  mutable std::mutex mu_;  // guards inputs_
  std::vector<std::string> inputs_;
};

// An unknown name is recorded as a test failure but does not stop the test: the function must
// return a reference, so it uses ADD_FAILURE, which is not fatal, and hands back an empty entry.
const tooldesc::Tool& CatalogueEntry(std::string_view name) {
  // Static, so the list is built once and the references returned into it stay valid after the
  // call.
  static const std::vector<tooldesc::Tool> all = tooldesc::AllTools();
  for (const auto& entry : all) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no catalogue entry " << name;
  static const tooldesc::Tool none;
  return none;
}

// GoogleTest creates a new fixture for each test, so every test begins with its own server and a
// request count of its own.
class SchemaGuardTest : public ::testing::Test {
 protected:
  // A guarded tool built from the catalogue entry of `name`, posting to
  // "/api/v1/<name>" on the fixture server, which answers with `reply`.
  std::shared_ptr<Tool> Guarded(const std::string& name,
                                Reply reply = Reply::Json(R"({"code":0,"data":{"ok":true}})")) {
    const tooldesc::Tool& entry = CatalogueEntry(name);
    return GuardedTool(name, entry.description, entry.input_schema, std::move(reply));
  }

  std::shared_ptr<Tool> GuardedTool(const std::string& name, const std::string& description,
                                    const std::string& schema, Reply reply) {
    std::string path = "/api/v1/" + name;
    server_.On(path, std::move(reply));
    // GuardSchema returns a plain Tool, so the typed pointer is kept here to let tests read
    // inputs(). Guard and fixture share the same tool object.
    inner_ = std::make_shared<PostingTool>(name, description, schema, server_.Url(path));
    return GuardSchema(inner_);
  }

  TestServer server_;
  std::shared_ptr<PostingTool> inner_;
};

// The whole error text is compared, so a change of the guard's wording has to be made here too.
struct RefusedCase {
  std::string tool;
  std::string input;
  std::string error;
};

// Covers each kind of refusal: unknown names, a retired name and missing required values.
TEST_F(SchemaGuardTest, RefusedCallNeverReachesToolOrPlatform) {
  // Only the offending names are listed: with page, size and pageSize sent, the message names page
  // and size, then all allowed names. "STEM" is reported as "stem", so retired names match
  // whatever their case. A tool without parameters gets an empty allowed list. For required values
  // a string of blanks and a drillId of 0 count as missing.
  const std::vector<RefusedCase> cases = {
      {"class_list", R"({"x": 1})",
       "class_list: unknown parameter \"x\" — allowed: classType, fields, pageIndex, pageSize. "
       "Parameters outside the schema are rejected."},
      {"class_list", " \n{\"page\": 1, \"size\": 20, \"pageSize\": 5}\t",
       "class_list: unknown parameters \"page\", \"size\" — allowed: classType, fields, "
       "pageIndex, pageSize. Parameters outside the schema are rejected."},
      {"question_edit", R"({"id": 3, "STEM": "What is 2+2?"})",
       "question_edit: parameter \"stem\" is retired — question text lives in the question "
       "document (question_doc_save) and zn_question.stem is derived from it on every structure "
       "save. Do not send it."},
      {"teacher_application_status", R"({"id": 1})",
       "teacher_application_status: unknown parameter \"id\" — allowed: . Parameters outside the "
       "schema are rejected."},
      {"drill_flag", R"({"drillId": 7, "vote": "bad"})", "idx is required"},
      {"drill_flag", R"({"drillId": 7, "idx": 1, "vote": "   "})", "vote is required"},
      {"drill_flag", R"({"drillId": 0, "idx": 1, "vote": "bad"})", "drillId is required"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    auto guarded = Guarded(c.tool);
    auto result = guarded->Execute(base::Context::Background(), c.input);
    ASSERT_THAT(result, Not(IsOk())) << *result;
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_TRUE(inner_->inputs().empty()) << "the wrapped tool was called";
  }
  // Checked once after the loop, because server_ is shared by all the cases: zero here means that
  // none of them posted.
  EXPECT_EQ(server_.request_count(), 0u) << "a refused call reached the platform";
}

TEST_F(SchemaGuardTest, GoodCallPassesThroughUnchanged) {
  struct Case {
    std::string tool;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"class_list", R"({"pageIndex": 2, "pageSize": 50, "fields": ["id", "name"]})"},
      {"class_list", "  {\"classType\": 1.50}\n"},  // untrimmed, number text kept
      {"class_list", "{}"},
      {"drill_flag", R"({"drillId": 7, "idx": 0, "vote": "good"})"},  // 0 allowed by "minimum"
      {"question_list", R"({"stem": "photosynthesis"})"},  // a retired name that is a property
      {"teacher_application_status", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The server still holds the requests of earlier cases, so each case is measured by the
    // difference, which must be exactly one.
    size_t before = server_.request_count();
    // The reply names the tool, so comparing it whole shows that the result is this tool's reply
    // and was not rewritten on the way back.
    const std::string reply = R"({"code":0,"data":{"tool":")" + c.tool + "\"}}";
    auto guarded = Guarded(c.tool, Reply::Json(reply));
    auto result = guarded->Execute(base::Context::Background(), c.input);
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(*result, reply);
    EXPECT_THAT(inner_->inputs(), ::testing::ElementsAre(c.input));
    auto requests = server_.requests();
    // Fatal, because back() on the next lines needs at least one request.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().body, c.input);
    EXPECT_EQ(requests.back().Header("Authorization"), "Bearer token");
  }
}

// The arguments are good, so the failure arises behind the guard. Message and kind must both
// survive, and a count of one shows that the call was not repeated.
TEST_F(SchemaGuardTest, WrappedToolErrorComesBackUnchanged) {
  auto guarded = Guarded("class_list", Reply::Json(R"({"code":500,"message":"down"})", 500));
  auto result = guarded->Execute(base::Context::Background(), R"({"pageIndex": 1})");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(result.error().message(), "HTTP 500");
  EXPECT_EQ(result.error().kind(), base::ErrorKind::kIo);
  EXPECT_EQ(server_.request_count(), 1u);
}

// Blank input and null both pass the guard, and the tool decides: it posts "{}" for blank input
// and rejects null. The text "posting tool: ..." proves that the refusal of null came from the
// tool and not from the guard.
TEST_F(SchemaGuardTest, BlankAndNullInputGoToTheTool) {
  struct Case {
    std::string input;
    bool tool_posts;  // blank input is an empty argument set for the tool
  };
  const std::vector<Case> cases = {
      {"", true},
      {" \t\n", true},
      {"  null  ", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    size_t before = server_.request_count();
    auto guarded = Guarded("class_list");
    auto result = guarded->Execute(base::Context::Background(), c.input);
    EXPECT_THAT(inner_->inputs(), ::testing::ElementsAre(c.input));
    if (c.tool_posts) {
      EXPECT_THAT(result, IsOk());
      EXPECT_EQ(server_.request_count(), before + 1);
    } else {
      ASSERT_THAT(result, Not(IsOk()));
      EXPECT_EQ(result.error().message(), "posting tool: arguments are not one object");
      EXPECT_EQ(server_.request_count(), before);
    }
  }
}

// The guard reads input as the tools do: what is not exactly one object is
// refused, so text after an object cannot switch the check off while the
// tool reads the object and sends it.
TEST_F(SchemaGuardTest, InputThatIsNotExactlyOneObjectIsRefused) {
  struct Case {
    std::string tool;
    std::string input;
  };
  // The NUL case passes its length because a plain C string would end at the NUL: {"pageIndex":1}
  // has 15 characters, and 16 takes in the zero byte. The first case also has an unknown key, yet
  // the expected error is about the input's form, so form is judged before names.
  const std::vector<Case> cases = {
      {"class_list", R"({"pageIndex":1,"bogus":1} x)"},   // trailing text
      {"drill_flag", R"({"drillId":7,"vote":"bad"} x)"},  // trailing text, required key missing
      {"class_list", R"({"pageIndex":1}{"bogus":1})"},    // a second object
      {"class_list", R"({"pageIndex":1} {})"},            // a second object
      {"class_list", R"({"pageIndex":1}])"},              // a stray bracket
      {"class_list", std::string("{\"pageIndex\":1}\0", 16)},  // a NUL byte
      {"class_list", "[1,2]"},                                 // an array
      {"class_list", R"("text")"},                             // a bare string
      {"class_list", "42"},
      {"class_list", R"({"x": 1)"},                    // unfinished
      {"homework_upload", R"({"source":"a.png"} x)"},  // outside the catalogue as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " input: " + c.input);
    auto guarded = GuardedTool(c.tool, "a tool", R"({"type":"object"})",
                               Reply::Json(R"({"code":0,"data":{"ok":true}})"));
    auto result = guarded->Execute(base::Context::Background(), c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_THAT(result.error().message(), ::testing::StartsWith("invalid input: "));
    EXPECT_TRUE(inner_->inputs().empty()) << "the wrapped tool was called";
  }
  EXPECT_EQ(server_.request_count(), 0u) << "a refused call reached the platform";
}

// The key "anything" is not among the properties of the schema given here and the call still goes
// through: a tool without a catalogue entry is not held to its own schema. Its input must still be
// one object, as the homework_upload case above shows.
TEST_F(SchemaGuardTest, ToolOutsideCatalogueReceivesEveryCall) {
  auto guarded = GuardedTool("homework_upload", "upload a page",
                             R"({"type":"object","properties":{"source":{"type":"string"}}})",
                             Reply::Json(R"({"code":0,"data":"ok"})"));
  const std::string input = R"({"source": "", "anything": [1], "x": null})";
  auto result = guarded->Execute(base::Context::Background(), input);
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].body, input);
}

// Guarding a guarded tool returns the same object, so calling GuardSchema again adds no second
// layer. Name, description and schema read through the guard are those of the wrapped tool, and a
// null tool stays null.
TEST_F(SchemaGuardTest, GuardShowsTheWrappedToolAndNeverNests) {
  auto once = Guarded("class_list");
  auto twice = GuardSchema(once);
  EXPECT_EQ(twice.get(), once.get());
  auto* guard = dynamic_cast<SchemaGuard*>(twice.get());
  // Fatal, since the next line dereferences the pointer.
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->wrapped().get(), inner_.get());

  const tooldesc::Tool& entry = CatalogueEntry("class_list");
  EXPECT_EQ(twice->Name(), "class_list");
  EXPECT_EQ(twice->Description(), entry.description);
  EXPECT_EQ(twice->InputSchema(), entry.input_schema);
  EXPECT_EQ(GuardSchema(nullptr), nullptr);
}

// GuardArgs gives the guard's verdict from a tool name and an input alone, with no tool to run.
// Blank and null pass, while an array or two objects are refused, as in the tests of the wrapper.
TEST_F(SchemaGuardTest, GuardArgsAloneMatchesTheGuard) {
  EXPECT_THAT(GuardArgs("class_list", ""), IsOk());
  EXPECT_THAT(GuardArgs("class_list", " null "), IsOk());
  EXPECT_THAT(GuardArgs("class_list", "[]"), Not(IsOk()));
  EXPECT_THAT(GuardArgs("class_list", "{} {}"), Not(IsOk()));
  // An arbitrary key is accepted for this name, as it is for homework_upload above.
  EXPECT_TRUE(GuardArgs("web_search", R"({"anything": 1})").has_value());
  auto refused = GuardArgs("class_list", R"({"x": 1})");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::kInvalidArgument);
}

}  // namespace
}  // namespace desktop::tools
