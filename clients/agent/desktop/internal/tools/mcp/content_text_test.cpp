/*
 * Checks ContentText on whole results given as JSON text, comparing the complete output string.
 * One table drives the test: each case is parsed, converted and compared in turn, so a new item
 * form needs just a new row.
 */
#include "clients/agent/desktop/internal/tools/mcp/content_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/reader.h"

namespace desktop::tools::mcp {
namespace {

TEST(ContentTextTest, EveryItemInOrder) {
  const std::string kb12(16384, 'A');  // 12288 bytes once decoded
  struct Case {
    const char* name;
    std::string result;
    std::string text;
  };
  // Sizes follow from the base64 length: "AAAA" is 3 bytes, "AA==" is 1 and "AAAAAAAA" is 6. In
  // the row of odd items the number 7 is skipped without a line, while the text item holding 5
  // yields an empty string, which is why the expected output ends in a newline.
  const Case cases[] = {
      {"two texts", R"({"content":[{"type":"text","text":"part one"},{"type":"text","text":"b"}]})",
       "part one\nb"},
      {"text and image",
       R"({"content":[{"type":"text","text":"see"},{"type":"image","mimeType":"image/png","data":")" +
           kb12 + R"("}]})",
       "see\n[image: image/png, 12.0 KB]"},
      {"audio with padding and no type",
       R"({"content":[{"type":"audio","mimeType":"audio/wav","data":"AAAA"},)"
       R"({"type":"audio","data":"AA=="}]})",
       "[audio: audio/wav, 3 B]\n[audio: unknown type, 1 B]"},
      {"resource links",
       R"({"content":[{"type":"resource_link","uri":"file:///a","name":"a"},)"
       R"({"type":"resource_link","uri":"file:///b"}]})",
       "[resource link: a, file:///a]\n[resource link: file:///b]"},
      {"embedded resources",
       R"({"content":[{"type":"resource","resource":{"uri":"file:///t","text":"inside"}},)"
       R"({"type":"resource","resource":{"uri":"file:///b","mimeType":"application/pdf","blob":"AAAAAAAA"}}]})",
       "[resource: file:///t]\ninside\n[resource: file:///b, application/pdf, 6 B]"},
      {"unknown and odd items",
       R"({"content":[{"type":"video"},{"type":"resource"},{},7,{"type":"text","text":5}]})",
       "[video item]\n[resource item]\n[unknown item]\n"},
      {"empty content", R"({"content":[]})", ""},
      {"no content", R"({"structuredContent":{"a":1}})", ""},
  };
  // The trace puts the row's name into a failure message, since every row fails at the same line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentText(*base::json::Parse(c.result)), c.text);
  }
}

}  // namespace
}  // namespace desktop::tools::mcp
