/*
 * Checks the tag parser mostly through a table of content, tool names and the exact calls
 * expected, including ids and the JSON text of the input. Two separate tests cover what the table
 * leaves out: the log line written for a call, and the search for later names after an unclosed
 * tag.
 */
#include "engine/tools/xml_fallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log/log.h"

namespace engine::tools {
namespace {

using types::ToolCall;

// One table row. An empty want means that no call may be found.
struct XmlCase {
  const char* name;
  std::string content;
  std::vector<std::string> tools;
  std::vector<ToolCall> want;
};

TEST(ParseXMLToolCallsTest, Table) {
  // The last number of an id is the byte offset of the opening tag: "see " is four bytes long, so
  // the first case expects call_grep_0_4. In the case with two names, "a" is listed first and
  // takes numbers 0 and 1 at offsets 7 and 22, while "b" gets number 2 although it stands at
  // offset 0.
  const std::vector<XmlCase> cases = {
      {"one call with trimmed values",
       "see <grep><path>src</path><regex> a+b </regex></grep>",
       {"read_file", "grep"},
       {{"call_grep_0_4", "grep", R"({"path":"src","regex":"a+b"})"}}},
      {"numeric-looking value stays a string",
       "<read><limit>10</limit></read>",
       {"read"},
       {{"call_read_0_0", "read", R"({"limit":"10"})"}}},
      {"nested markup stays text, escaped",
       "<t><a><b>x & y</b></a></t>",
       {"t"},
       {{"call_t_0_0", "t", R"({"a":"\u003cb\u003ex \u0026 y\u003c/b\u003e"})"}}},
      {"missing closing tag yields nothing", "<grep><path>src</path>", {"grep"}, {}},
      {"text outside tags ignored, JSON body has no parameters",
       "I will call it now: <read>{\"path\":\"a.txt\"}</read> done.",
       {"read"},
       {{"call_read_0_20", "read", "{}"}}},
      {"keys sorted, repeated parameter replaced",
       "<w><zeta>1</zeta><alpha>2</alpha><zeta>3</zeta></w>",
       {"w"},
       {{"call_w_0_0", "w", R"({"alpha":"2","zeta":"3"})"}}},
      {"unmatched parameter tag skipped",
       "<grep><note>oops<path>src</path></grep>",
       {"grep"},
       {{"call_grep_0_0", "grep", R"({"path":"src"})"}}},
      {"tag with attributes does not match", "<grep path=\"x\"></grep>", {"grep"}, {}},
      {"tag with inner blank does not match", "< grep></grep>", {"grep"}, {}},
      {"numbering across names in name order",
       "<b></b><a><x>1</x></a><a><x>2</x></a>",
       {"a", "b"},
       {{"call_a_0_7", "a", R"({"x":"1"})"},
        {"call_a_1_22", "a", R"({"x":"2"})"},
        {"call_b_2_0", "b", "{}"}}},
      {"unregistered names are not read", "<rm><path>/</path></rm>", {"read"}, {}},
      {"empty content", "", {"read"}, {}},
      {"no names", "<read></read>", {}, {}},
  };
  for (const XmlCase& c : cases) {
    // Compares whole vectors, so a surplus call or a changed order fails as well.
    EXPECT_EQ(ParseXMLToolCalls(c.content, c.tools), c.want) << c.name;
  }
}

TEST(ParseXMLToolCallsTest, EachCallIsLogged) {
  // Must exist before the parser runs, as the test reads the log line from it.
  base::log::ScopedCapture log;
  ParseXMLToolCalls("<read></read>", {"read"});
  EXPECT_EQ(log.text(), "info: Parsed XML tool call from content: tool=read id=call_read_0_0\n");
}

TEST(ParseXMLToolCallsTest, UnclosedTagStopsThatNameOnly) {
  // "a" is never closed; "b" is still searched from the start of the content.
  auto calls = ParseXMLToolCalls("<b><k>v</k></b> <a><k>1</k>", {"a", "b"});
  // Stops the test here if the count is wrong, since calls[0] is read next.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "call_b_0_0");
}

}  // namespace
}  // namespace engine::tools
