/*
 * Pins down three text helpers by their exact output: the writer's joining, breaks and size limit,
 * white space trimming at both ends, and the removal of HTML tags.
 */
#include "engine/docparse/text_writer.h"

#include <gtest/gtest.h>

#include "base/text/trim.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

TEST(TextWriter, JoinsPiecesThatWouldRunTogetherWithOneSpace) {
  TextWriter w;
  w.Write("Hel");
  w.Write("lo");
  w.Write(" world");  // begins with a space: nothing added
  w.Write("");        // no change
  EXPECT_EQ(w.text(), "Hel lo world");
}

TEST(TextWriter, AddsNothingAfterBreaksTabsAndSpaces) {
  TextWriter w;
  w.Write("a ");
  w.Write("b");
  w.LineBreak();
  w.Write("c");
  w.Tab();
  w.Write("d");
  EXPECT_EQ(w.text(), "a b\nc\td");
}

TEST(TextWriter, LineBreakAndTabAreNotRepeated) {
  TextWriter w;
  w.LineBreak();  // nothing written yet: the break is written (trimmed later)
  w.LineBreak();
  w.Write("x");
  w.Tab();
  w.Tab();
  w.LineBreak();
  w.LineBreak();
  EXPECT_EQ(w.text(), "\nx\t\n");
}

TEST(TextWriter, StopsAtItsBound) {
  TextWriter w(5);
  w.Write("abc");
  EXPECT_FALSE(w.overflowed());
  // The joining space goes in first and fits, making 4 of 5 bytes; "def" then does not, so the
  // text stays "abc " with the flag set.
  w.Write("def");  // " def" would make 7 bytes
  EXPECT_TRUE(w.overflowed());
  EXPECT_LE(w.text().size(), 5u);
}

TEST(TrimSpace, TrimsAsciiAndUnicodeWhiteSpace) {
  EXPECT_EQ(base::text::TrimSpace(" \t\r\n\v\fa b\n"), "a b");
  EXPECT_EQ(base::text::TrimSpace("\u00a0\u3000text\u2003\u00a0"), "text");
  EXPECT_EQ(base::text::TrimSpace("\xe4\xb8\xad"), "\xe4\xb8\xad");
  EXPECT_EQ(base::text::TrimSpace("   "), "");
  // A byte that is not UTF-8 stays, but the space after it still goes.
  EXPECT_EQ(base::text::TrimSpace("\xff "), "\xff");
}

TEST(StripHTML, DropsTagsAndScriptsKeepsEntitiesAndStyles) {
  // A lone ">" vanishes while both spaces around it stay. An upper-case closing script tag does
  // not end the script, so the text after it is lost.
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {"<p>Fish &amp; chips</p>", "Fish &amp; chips"},
      {"before<script>if (a < b) { x = '<p>'; }</script>after", "beforeafter"},
      {"before<SCRIPT type=x>var s;</script> after", "before after"},
      {"before<script>var s;</SCRIPT>never shown", "before"},
      {"<style>p { color: red }</style><p>x</p>", "p { color: red }x"},
      {"<!-- note -->text", "text"},
      {"a > b", "a  b"},
      {"  <b> spaced </b>  ", "spaced"},
      {"<unclosed tag", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripHTML(c.html), c.want) << c.html;
}

}  // namespace
}  // namespace engine::docparse::internal
