/*
 * Checks the HTML-to-text functions against stored pages and small inline snippets. A fixture page
 * goes through extraction and then conversion, and the Markdown must equal a stored file once the
 * newlines and spaces at that file's end are stripped. Other tests give literal HTML with the
 * whole output spelled out, or nesting generated deep enough to exhaust the stack of a recursive
 * walk.
 */
#include "engine/websearch/html_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/testing/result_matchers.h"

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened is not reported here: it reads as empty text and the caller's
// comparison fails. Without ZK_SOURCE_DIR the path is relative, so the working directory must lie
// two levels below the source root.
std::string Fixture(const std::string& name) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  std::ifstream in(
      std::string(root != nullptr ? root : "../..") + "/engine/websearch/testdata/fetch/" + name,
      std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(ExtractArticleTest, KeepsTheArticleDropsTheBoilerplate) {
  const std::string url = "https://study.example/biology/photosynthesis.html";
  auto article = ExtractArticle(Fixture("article.html"), url);
  ASSERT_THAT(article, IsOk());
  EXPECT_EQ(article->title, "Photosynthesis explained");
  // The extractor returns HTML again, so its output goes through the converter with the same URL,
  // against which relative links are resolved.
  auto md = HtmlToMarkdown(article->html, url);
  ASSERT_THAT(md, IsOk());
  EXPECT_EQ(*md, Trimmed(Fixture("article.md")));
  for (const char* boilerplate : {"Log in", "Chemistry", "Popular", "DNA replication",
                                  "Great article", "Copyright", "analytics", "font-family"}) {
    EXPECT_THAT(*md, Not(HasSubstr(boilerplate)));
  }
}

TEST(ExtractArticleTest, FailsOnPagesWithLittleText) {
  EXPECT_THAT(ExtractArticle("<html><body><p>Too short to be an article.</p></body></html>",
                             "https://x.example/"),
              Not(IsOk()));
  EXPECT_THAT(ExtractArticle("", "https://x.example/"), Not(IsOk()));
  EXPECT_THAT(ExtractArticle("<script>only()</script>", "https://x.example/"), Not(IsOk()));
}

TEST(HtmlToMarkdownTest, ListsTablesAndCode) {
  auto md = HtmlToMarkdown(Fixture("structures.html"), "https://example.org/docs/");
  ASSERT_THAT(md, IsOk());
  EXPECT_EQ(*md, Trimmed(Fixture("structures.md")));
}

TEST(HtmlToMarkdownTest, Snippets) {
  struct Case {
    std::string html, want;
  };
  // Whole outputs are compared, so a stray trailing newline fails too. In the first case '/p'
  // resolves against the host, while the fragment and javascript links keep their text and lose
  // their target. The fence case needs four backticks because the content holds a run of three.
  for (const Case& c : std::vector<Case>{
           {"<p>a <a href='/p'>rel</a> <a href='#top'>top</a> <a href='javascript:x()'>js</a></p>",
            "a [rel](https://site.example/p) top js"},
           {"<p>  spaced \n\t out  </p><p></p><p>next</p>", "spaced out\n\nnext"},
           {"<h3> Title <small>x</small></h3>", "### Title x"},
           {"<blockquote>quoted<p>para</p></blockquote>", "> quoted\n>\n> para"},
           {"<script>a()</script><style>p{}</style><nav>menu</nav><p>kept</p>", "kept"},
           {"<pre>has ``` fence</pre>", "````\nhas ``` fence\n````"},
           {"<ul><li></li><li>x</li></ul>", "- x"},
       }) {
    auto md = HtmlToMarkdown(c.html, "https://site.example/dir/page");
    ASSERT_THAT(md, IsOk());
    EXPECT_EQ(*md, c.want) << c.html;
  }
}

TEST(HtmlToMarkdownTest, DeepNestingIsFlattened) {
  // Far deeper than any real page: neither the parser nor our walks may
  // recurse per level, and the text survives.
  std::string deep;
  // This makes 400,000 start tags, none of them closed, against a default cap of 256.
  for (int i = 0; i < 200'000; ++i) deep += "<div><span>";
  deep += "bottom text";
  auto md = HtmlToMarkdown(deep, "https://x.example/");
  ASSERT_THAT(md, IsOk());
  EXPECT_EQ(*md, "bottom text");
  auto article = ExtractArticle(deep, "https://x.example/");
  EXPECT_THAT(article, Not(IsOk()));
}

TEST(HtmlToMarkdownTest, NestedTablesBecomeTextOfTheOuterCell) {
  auto md = HtmlToMarkdown(
      "<table><tr><th>a|b</th><th>c</th></tr>"
      "<tr><td>x<table><tr><td>in|ner</td><td></td><td>y</td></tr><tr><td>z</td></tr></table>"
      "</td><td>w</td></tr></table>",
      "https://x.example/");
  ASSERT_TRUE(md.has_value());
  // The inner cells join the outer cell's text with single spaces, and the empty one adds no
  // second space.
  EXPECT_EQ(*md, "| a\\|b | c |\n| --- | --- |\n| x in\\|ner y z | w |");

  // Every level's pipes are escaped once: the output grows with the text,
  // not with the square of the depth.
  std::string deep;
  for (int i = 0; i < 80; ++i) deep += "<div><b><table><tr><td>a|b ";
  md = HtmlToMarkdown(deep, "https://x.example/");
  ASSERT_TRUE(md.has_value());
  // The literal is two backslashes, which is what escaping an already escaped pipe would leave.
  EXPECT_THAT(*md, Not(HasSubstr("\\\\")));
  EXPECT_LT(md->size(), 2 * deep.size());
}

TEST(CapNestingTest, DropsOnlyTheTooDeepTags) {
  EXPECT_EQ(CapNesting("<div><div><div>x</div></div></div>", 2), "<div><div>x</div></div>");
  // A new p ends the open one, and br and img hold no content, so nothing here reaches a second
  // level.
  EXPECT_EQ(CapNesting("<p>a<p>b<p>c<br><img src=x>", 1), "<p>a<p>b<p>c<br><img src=x>");
  // The '<b' in the script is text; taken for a tag, it would be dropped at this depth.
  EXPECT_EQ(CapNesting("<b><script>if (a<b) {}</script></b>", 1),
            "<b><script>if (a<b) {}</script></b>");
  EXPECT_EQ(CapNesting("<!-- <div><div> -->text", 1), "<!-- <div><div> -->text");
}

TEST(DocumentTitleTest, Cases) {
  EXPECT_EQ(DocumentTitle("<TITLE lang=en>  A \n title </Title>"), "A title");
  EXPECT_EQ(DocumentTitle("<title>open"), "");
  EXPECT_EQ(DocumentTitle("no title"), "");
  EXPECT_EQ(DocumentTitle("<title>first</title><title>second</title>"), "first");
}

TEST(CollapseMarkdownTest, KeepsOneBlankLine) {
  // A kept blank line retains its own spaces, as the one between b and c shows.
  EXPECT_EQ(CollapseMarkdown("\n\na\n\n \n\nb\n  \nc\n\n"), "a\n\nb\n  \nc");
}

TEST(ResolveLinkTest, Forms) {
  EXPECT_EQ(ResolveLink("https://a.example/x/y.html", "../z"), "https://a.example/z");
  EXPECT_EQ(ResolveLink("https://a.example/x/", "//b.example/p"), "https://b.example/p");
  EXPECT_EQ(ResolveLink("https://a.example/x/", "mailto:me@a.example"), "mailto:me@a.example");
}

}  // namespace
}  // namespace engine::websearch
