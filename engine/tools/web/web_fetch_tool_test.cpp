/*
 * Runs the fetch tool end to end against a local test server and checks the JSON it returns, its
 * error messages and its schema. One test passes the same client to the reader tool, which is what
 * lets the stored page be read back by its id. The last test uses a client with default settings
 * to show how a refused address is reported.
 */
#include "engine/tools/web/web_fetch_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "engine/tools/web/web_search_tool.h"

namespace engine::tools::web {
namespace {

using ::base::testing::IsOk;

namespace ws = engine::websearch;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;

base::Context FetchBg() { return base::Context::Background(); }

std::shared_ptr<ws::Client> LoopbackClient() {
  return ws::NewClient({[](ws::ClientSettings& s) { s.guard.allow_loopback = true; }});
}

TEST(WebFetchToolTest, NameAndSchema) {
  auto tool = NewWebFetchToolWith(LoopbackClient());
  EXPECT_EQ(tool->Name(), "fetch_content");
  auto schema = base::json::Parse(tool->InputSchema());
  ASSERT_THAT(schema, IsOk());
  EXPECT_EQ(schema->Find("additionalProperties")->AsBool(), false);
  // Neither url nor urls may be marked as required, since a call can use either one.
  EXPECT_EQ(schema->Find("required"), nullptr);
  EXPECT_THAT(tool->Description(), HasSubstr("Not a crawler"));
}

TEST(WebFetchToolTest, ReplyEscapesMarkupAndStoresThePage) {
  TestServer server;
  server.On("/notes.txt", Reply::Text("a <b> & c"));
  auto client = LoopbackClient();
  auto tool = NewWebFetchToolWith(client);
  // The input carries an "extra" member that WebFetchInput does not know; the call must still
  // succeed.
  auto got = tool->Execute(
      FetchBg(), R"({"url": ")" + server.Url("/notes.txt") + R"(", "mode": "raw", "extra": 1})");
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(*got, HasSubstr(R"("excerpt": "a \u003cb\u003e \u0026 c")"));
  EXPECT_THAT(*got, Not(HasSubstr("<b>")));
  EXPECT_THAT(*got, HasSubstr("\n  \"urls\": ["));  // two-space indentation
  auto reply = base::json::Parse(*got);
  ASSERT_THAT(reply, IsOk());
  const auto& page = reply->Find("urls")->AsArray()[0];
  // The count is of the page text before escaping: "a <b> & c" has 9 characters, although the JSON
  // form is longer.
  EXPECT_EQ(page.Find("chars")->GetInt64(), 9);
  EXPECT_EQ(page.Find("error")->AsString(), "");
  EXPECT_EQ(page.Find("status")->GetInt64(), 200);
  // Plain text has no title of its own, so the host and port are expected in its place.
  EXPECT_EQ(page.Find("title")->AsString(), "127.0.0.1:" + std::to_string(server.port()));
  std::string id = reply->Find("responseId")->AsString();

  // The stored text reads back whole through get_search_content.
  auto reader = NewGetSearchContentToolWith(client);
  auto back = reader->Execute(FetchBg(), R"({"responseId": ")" + id + R"(", "urlIndex": 0})");
  ASSERT_THAT(back, IsOk());
  EXPECT_THAT(*back, HasSubstr(R"(a \u003cb\u003e \u0026 c)"));
}

TEST(WebFetchToolTest, CallErrors) {
  auto tool = NewWebFetchToolWith(LoopbackClient());
  // The address is well formed, so the bad mode alone decides the error, whether or not anything
  // listens on port 1.
  auto mode = tool->Execute(FetchBg(), R"({"url": "http://127.0.0.1:1/", "mode": "full"})");
  ASSERT_THAT(mode, Not(IsOk()));
  EXPECT_EQ(mode.error().message(), "mode must be readable or raw (got \"full\")");
  auto none = tool->Execute(FetchBg(), R"({})");
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "a URL is required (pass url or a non-empty urls list)");
  // A bare string where a list is expected must fail, not be taken as a list of one.
  auto bad = tool->Execute(FetchBg(), R"({"urls": "http://x/"})");
  ASSERT_THAT(bad, Not(IsOk()));
}

TEST(WebFetchToolTest, FailedAddressIsItsEntryError) {
  // The call itself succeeds and the refusal sits in the page's entry. With no page text to keep,
  // the responseId is empty and chars is 0.
  auto tool = NewWebFetchToolWith(ws::NewClient());
  auto got = tool->Execute(FetchBg(), R"({"urls": ["http://192.168.1.1/admin"]})");
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(*got, HasSubstr("refusing to fetch a private or local address: 192.168.1.1"));
  EXPECT_THAT(*got, HasSubstr(R"("responseId": "")"));
  EXPECT_THAT(*got, HasSubstr(R"("chars": 0)"));
}

}  // namespace
}  // namespace engine::tools::web
