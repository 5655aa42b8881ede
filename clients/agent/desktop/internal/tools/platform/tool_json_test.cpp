/*
 * Compares whole output texts, so indentation, key order, digits, escaping and the final line feed
 * are all fixed byte by byte. The failure cases check only the message prefix, since the rest
 * comes from the JSON reader.
 */
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"

namespace desktop::tools {
namespace {

using ::testing::StartsWith;

TEST(ToolJsonTest, PrettyUnescapedSortsKeepsDigitsAndDoesNotEscape) {
  auto text = PrettyUnescaped(
      R"({"b":1.50,"a":"x<y & z>","c":{"z":[],"y":{}},"d":[1,{"k":12345678901234567890}]})");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\": \"x<y & z>\",\n"
            "  \"b\": 1.50,\n"
            "  \"c\": {\n"
            "    \"y\": {},\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"d\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": 12345678901234567890\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(ToolJsonTest, PrettyUnescapedOfScalarsAndNull) {
  EXPECT_EQ(*PrettyUnescaped("null"), "null\n");
  EXPECT_EQ(*PrettyUnescaped(" 3 "), "3\n");
  // U+2028 is written as an escape, although "<", ">" and "&" are not.
  EXPECT_EQ(*PrettyUnescaped("\"\\u2028\""), "\"\\u2028\"\n");
}

TEST(ToolJsonTest, PrettyUnescapedRefusesWhatIsNoJson) {
  for (std::string_view bad : {"", "  ", "{", "<html>"}) {
    auto text = PrettyUnescaped(bad);
    ASSERT_FALSE(text) << bad;
    EXPECT_THAT(text.error().message(), StartsWith("unexpected response: ")) << bad;
  }
}

TEST(ToolJsonTest, StatusObjectSortsAndLaterKeysWin) {
  // The second "status" replaces the first, so 'done' remains.
  EXPECT_EQ(StatusObject({{"status", "ok"}, {"id", 7}, {"status", "done"}, {"note", "a&b"}}),
            "{\n  \"id\": 7,\n  \"note\": \"a&b\",\n  \"status\": \"done\"\n}\n");
  EXPECT_EQ(StatusObject({}), "{}\n");
}

}  // namespace
}  // namespace desktop::tools
