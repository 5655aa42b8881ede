#include "engine/skills/frontmatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace engine::skills {
namespace {

using Map = std::map<std::string, std::string>;

struct Case {
  const char* name;
  std::string text;
  Map want;
  std::string error = {};
};

TEST(ParseFrontmatterTest, Table) {
  const std::vector<Case> cases = {
      {"plain keys",
       "---\nname: pdf\ndescription: Read PDFs\n---\n# Body\n",
       {{"name", "pdf"}, {"description", "Read PDFs"}}},
      {"CRLF line breaks",
       "---\r\nname: pdf\r\ndescription: x\r\n---\r\n",
       {{"name", "pdf"}, {"description", "x"}}},
      {"closing dots", "---\nname: a\n...\nname: b\n", {{"name", "a"}}},
      {"indented closing line", "---\nname: a\n  ---  \n", {{"name", "a"}}},
      {"body is not read", "---\nname: a\n---\nname: b\n---\n", {{"name", "a"}}},
      {"quoted value keeps inner colon",
       "---\ndescription: \"Use when: always\"\n---\n",
       {{"description", "Use when: always"}}},
      {"single quotes", "---\nname: 'x y'\n---\n", {{"name", "x y"}}},
      {"quote on one side stays", "---\nname: \"abc\n---\n", {{"name", "\"abc"}}},
      {"nothing unescaped", "---\nname: \"a\\\"b\"\n---\n", {{"name", "a\\\"b"}}},
      {"folded block",
       "---\ndescription: >\n  a\n  b\n\n  c\nname: n\n---\n",
       {{"description", "a b\nc"}, {"name", "n"}}},
      {"folded block, two empty lines",
       "---\ndescription: >-\n  a\n  b\n\n\n  c\n---\n",
       {{"description", "a b\nc"}}},
      {"folded block, leading empty lines vanish", "---\nd: >\n\n  a\n---\n", {{"d", "a"}}},
      {"literal block",
       "---\nd: |\n    line one\n      line two\n\n\n---\n",
       {{"d", "line one\nline two"}}},
      {"literal block with minus", "---\nd: |-\n  x\n  y\n---\n", {{"d", "x\ny"}}},
      {"block ends at a less-indented line",
       "---\n  d: |\n    x\n  e: y\n---\n",
       {{"d", "x"}, {"e", "y"}}},
      {"comment inside a block belongs to it",
       "---\nd: |\n  # not a comment\n# comment\n---\n",
       {{"d", "# not a comment"}}},
      {"comment lines skipped",
       "---\n# a comment\nname: a\n  # indented comment\n---\n",
       {{"name", "a"}}},
      {"plain value continued",
       "---\ndescription: first part\n  second part\n---\n",
       {{"description", "first part second part"}}},
      {"indented key line is its own key",
       "---\ndescription: first\n  name: other\n---\n",
       {{"description", "first"}, {"name", "other"}}},
      {"indented line ending in colon is a key", "---\na: x\n  b:\n---\n", {{"a", "x"}, {"b", ""}}},
      {"continuation after a block goes to its key",
       "---\nd: >\n  a\nx\n  more\n---\n",
       {{"d", "a more"}}},
      {"tab does not count as indent", "---\na: x\n\tmore\n---\n", {{"a", "x"}}},
      {"line without colon skipped", "---\njust text\nname: a\n---\n", {{"name", "a"}}},
      {"empty key skipped", "---\n: v\nname: a\n---\n", {{"name", "a"}}},
      {"later value replaces earlier", "---\nname: a\nname: b\n---\n", {{"name", "b"}}},
      {"value with colon-blank after first colon",
       "---\nurl: http://x: y\n---\n",
       {{"url", "http://x: y"}}},
      {"open block at the closing line", "---\nd: |\n  x\n---\n", {{"d", "x"}}},

      {"empty file", "", {}, "missing frontmatter (file must start with ---)"},
      {"byte-order mark",
       "\xef\xbb\xbf---\nname: a\n---\n",
       {},
       "missing frontmatter (file must start with ---)"},
      {"first line not dashes",
       "# Title\n---\nname: a\n---\n",
       {},
       "missing frontmatter (file must start with ---)"},
      {"no closing line",
       "---\nname: a\ndescription: b\n",
       {},
       "unterminated frontmatter (missing closing ---)"},
      {"block runs to the end",
       "---\nd: |\n  x\n",
       {},
       "unterminated frontmatter (missing closing ---)"},
  };
  for (const Case& c : cases) {
    auto got = ParseFrontmatter(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
}

TEST(FoldLinesTest, Table) {
  EXPECT_EQ(FoldLines({}), "");
  EXPECT_EQ(FoldLines({"a", "b", "", "c"}), "a b\nc");
  EXPECT_EQ(FoldLines({"a", "b", "", "", "c"}), "a b\nc");
  EXPECT_EQ(FoldLines({"", "", "a"}), "a");
  EXPECT_EQ(FoldLines({"a", ""}), "a");
}

}  // namespace
}  // namespace engine::skills
