/*
 * Runs the source check tool against a client whose only provider returns one fixed result, so no
 * search engine is asked. A single test follows the path from schema to reply, then to reading the
 * stored artifact back by its id, and ends with the error for an empty claim.
 */
#include "engine/tools/web/web_source_check_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "engine/tools/web/web_search_tool.h"

namespace engine::tools::web {
namespace {

namespace ws = engine::websearch;
using ::testing::HasSubstr;

base::Context CheckBg() { return base::Context::Background(); }

class OneResult : public ws::Provider {
 public:
  bool Available() const override { return true; }
  std::string Name() const override { return "fixture"; }
  base::Result<std::vector<ws::Result>> Search(const base::Context&,
                                               const ws::Query&) const override {
    // The angle brackets and the ampersand are there to show how the reply escapes them.
    return std::vector<ws::Result>{
        {"Orbit <facts>", "https://www.nasa.gov/earth", "The Earth orbits the Sun & more."}};
  }
};

TEST(WebSourceCheckToolTest, SchemaAndReply) {
  auto client =
      ws::NewClient({[](ws::ClientSettings& s) { s.providers = {std::make_shared<OneResult>()}; }});
  auto tool = NewWebSourceCheckToolWith(client);
  EXPECT_EQ(tool->Name(), "source_check");
  auto schema = base::json::Parse(tool->InputSchema());
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(schema->Find("required")->AsArray().size(), 1u);

  // The blanks around the claim test trimming, and "other" is a key outside the schema that must
  // not make the call fail.
  auto got = tool->Execute(
      CheckBg(), R"({"claim": " The Earth orbits the Sun ", "fetchContent": false, "other": 1})");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_THAT(*got, HasSubstr(R"("title": "Orbit \u003cfacts\u003e")"));
  EXPECT_THAT(*got, HasSubstr(R"("quality": "official")"));
  EXPECT_THAT(*got, HasSubstr(R"("status": "unclear")"));
  auto reply = base::json::Parse(*got);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Find("claim")->AsString(), "The Earth orbits the Sun");
  std::string id = reply->Find("responseId")->AsString();

  // The stored artifact reads back through get_search_content.
  auto read = NewGetSearchContentToolWith(client);
  // Both tools work on the same client, so the responseId given out by the first call can be
  // resolved by the second.
  auto back = read->Execute(CheckBg(), R"({"responseId": ")" + id + R"("})");
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_THAT(*back, HasSubstr("p-1-0"));

  auto missing = tool->Execute(CheckBg(), R"({"claim": ""})");
  // ASSERT, because error() is read next and needs a failed result.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "a claim is required (the statement to gather evidence about)");
}

}  // namespace
}  // namespace engine::tools::web
