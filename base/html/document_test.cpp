/*
 * Checks that Parse gives one agreed tree, whichever parser is behind it. Most shape checks turn
 * the body into a short outline string and compare that, while attributes, text and depth are read
 * from the nodes directly. The cases cover implied and misnested tags, line ends, broken UTF-8,
 * misleading charset declarations, deep nesting and nearly empty pages.
 */
#include "base/html/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::html {
namespace {

// Searches in document order with its own stack, so a deep page cannot exhaust the call stack.
// Gives null when no element has the tag.
const Node* FindFirst(const Node& root, Tag tag) {
  std::vector<const Node*> todo{&root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n->IsElement() && n->tag == tag) return n;
    // Pushed last to first, so that the first child is popped next.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) todo.push_back(*it);
  }
  return nullptr;
}

// The body's content as "tag(children)" and "'text'", white-space-only text
// left out: the shape both parsers must agree on.
std::string Outline(const Node& n) {
  std::string out;
  bool first = true;
  for (const Node* c : n.children) {
    // Skipped before the separator is added, so white space between tags leaves no double blank in
    // the outline.
    if (c->IsText() && c->text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    if (!first) out += ' ';
    first = false;
    if (c->IsText()) {
      out += "'" + c->text + "'";
      continue;
    }
    std::string_view name = TagName(c->tag);
    // An unknown element shows as "?", since its name is not kept in the tree.
    out += name.empty() ? "?" : std::string(name);
    if (!c->children.empty()) out += "(" + Outline(*c) + ")";
  }
  return out;
}

std::string BodyOutline(std::string_view html) {
  auto doc = Parse(html);
  // Failures become strings too, so a mismatch prints what went wrong beside the wanted outline.
  if (!doc.has_value()) return "error: " + doc.error().message();
  const Node* body = FindFirst(doc->root(), Tag::kBody);
  if (body == nullptr) return "no body";
  return Outline(*body);
}

TEST(ParseTest, ShapesTheTreeAsBrowsersDo) {
  struct Case {
    const char* html;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"<p>a<p>b", "p('a') p('b')"},
           {"<ul><li>x<li>y</ul><p>z", "ul(li('x') li('y')) p('z')"},
           {"<dl><dt>t<dd>d</dl>", "dl(dt('t') dd('d'))"},
           {"<table><tr><td>a<td>b<tr><th>c</table>",
            "table(tbody(tr(td('a') td('b')) tr(th('c'))))"},
           {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
            "table(thead(tr(th('h'))) tbody(tr(td('d'))))"},
           {"<table><tr><td>x<table><tr><td>in</td></tr></table></td><td>w</td></tr></table>",
            "table(tbody(tr(td('x' table(tbody(tr(td('in'))))) td('w'))))"},
           {"<div><span>a</div>b", "div(span('a')) 'b'"},
           {"<DIV><B>bold</B> <I>it</I></DIV>", "div(b('bold') i('it'))"},
           {"<h3> Title <small>x</small></h3>", "h3(' Title ' small('x'))"},
           {"<my-widget>in</my-widget>", "?('in')"},
           {"<p>a <!-- note --> b</p>", "p('a  b')"},
           {"<pre>\n  code\n</pre>", "pre('  code\n')"},
           {"<pre>\r\na\r\nb\rc</pre><p>x\r\ny</p>", "pre('a\nb\nc') p('x\ny')"},
           {"<p>x</p><script>if (a<b) {}</script><style>p{}</style>",
            "p('x') script('if (a<b) {}') style('p{}')"},
           {"<p>one<br>two<img src=x.png>three</p>", "p('one' br 'two' img 'three')"},
       }) {
    EXPECT_EQ(BodyOutline(c.html), c.want) << c.html;
  }
}

TEST(ParseTest, ReadsAttributesAndReferences) {
  auto doc =
      Parse("<a HREF='/x?a=1&amp;b=2' Title=t id=first id=second>A &lt; B&nbsp;C &#x263A;</a>");
  ASSERT_TRUE(doc.has_value());
  const Node* a = FindFirst(doc->root(), Tag::kA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Attr("href"), "/x?a=1&b=2");
  EXPECT_EQ(a->Attr("title"), "t");
  // With a repeated attribute the first one counts.
  EXPECT_EQ(a->Attr("id"), "first");
  // A missing attribute reads as "", just like one with an empty value.
  EXPECT_EQ(a->Attr("class"), "");
  // Character references must not split the text: the whole content is one node.
  ASSERT_EQ(a->children.size(), 1u);
  EXPECT_EQ(a->children[0]->text, "A < B\u00A0C \u263A");
  EXPECT_EQ(a->parent->tag, Tag::kBody);
}

TEST(ParseTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // One bad byte must not change how the rest of the page is read.
  // A cut-short sequence is one U+FFFD; so is each stray byte and each
  // byte of a form UTF-8 rules out (overlong, surrogate, past U+10FFFF).
  auto doc = Parse(
      std::string("<p>caf\xE9 na\xC3\xAFve \xE2\x82 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80</p>"
                  "<p>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</p>"));
  ASSERT_TRUE(doc.has_value());
  const Node* body = FindFirst(doc->root(), Tag::kBody);
  ASSERT_NE(body, nullptr);
  // By count: E9 gives one replacement, the cut-short E2 82 one, C0 AF two, ED A0 80 three and F4
  // 90 80 80 four. The valid sequences around them come through unchanged.
  EXPECT_EQ(Outline(*body),
            "p('caf\uFFFD na\u00EFve \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD "
            "\uFFFD\uFFFD\uFFFD\uFFFD') p('\u00E9t\u00E9 \U0001F600')");
}

TEST(ParseTest, ACharsetDeclarationDoesNotChangeTheReading) {
  auto doc = Parse(
      "<html><head><meta charset=iso-8859-1><meta http-equiv=Content-Type "
      "content='text/html; charset=windows-1252'></head><body><p>\u00E9t\u00E9</p>");
  ASSERT_TRUE(doc.has_value());
  const Node* p = FindFirst(doc->root(), Tag::kP);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->children.size(), 1u);
  EXPECT_EQ(p->children[0]->text, "\u00E9t\u00E9");
}

TEST(ParseTest, DeepNestingNeedsNoRecursion) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "<div>";
  deep += "bottom";
  auto doc = Parse(deep);
  ASSERT_TRUE(doc.has_value());
  int depth = 0;
  const Node* n = &doc->root();
  // Follows the last child down to the leaf. The root is not counted, so 2000 nested divs and the
  // text below them already make 2001; a div closed too early would lower the count.
  while (!n->children.empty()) {
    n = n->children.back();
    ++depth;
  }
  EXPECT_EQ(n->text, "bottom");
  EXPECT_GT(depth, 2000);
}

TEST(ParseTest, EmptyAndTextOnlyPages) {
  // Nothing is asked of the shape here, just that parsing succeeds on pages with little or no
  // markup.
  for (const char* html : {"", " ", "just text", "<", "</p>", "<!-- only a comment -->"}) {
    auto doc = Parse(html);
    ASSERT_TRUE(doc.has_value()) << html;
    // The document node is there even if no event arrived, because the Document constructor adds
    // it.
    EXPECT_EQ(doc->root().kind, NodeKind::kDocument);
  }
}

}  // namespace
}  // namespace base::html
