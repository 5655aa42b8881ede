#include <gtest/gtest.h>

#include "engine/docparse/docparse.h"

namespace engine::docparse {
namespace {

struct RtfCase {
  const char* name;
  std::string rtf;
  std::string want;
};

TEST(Rtf, StripsToText) {
  const RtfCase cases[] = {
      {"paragraphs", R"({\rtf1\ansi Hello\par World})", "Hello\nWorld"},
      {"windows-1252 bytes", R"({\rtf1\ansi caf\'e9 \'93q\'94})", "caf\u00e9 \u201cq\u201d"},
      {"document code page", R"({\rtf1\ansi\ansicpg1251 \'ef\'f0\'e8})", "\u043f\u0440\u0438"},
      {"font character set",
       R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'ef\f0 \'e9})",
       "\u043f\u00e9"},
      {"double-byte pair", R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", "\u4e2d\u6587"},
      {"trail byte written plain", R"({\rtf1\ansi\ansicpg932 \'83e})", "\u30c6"},
      {"unicode with fallback", R"({\rtf1 \u8364?\u8212 -x})", "\u20ac\u2014x"},
      {"fallback count", R"({\rtf1 \uc2\u8364 xyZ})", "\u20acZ"},
      {"fallback as hex byte", R"({\rtf1 \uc1\u20013\'3f!})", "\u4e2d!"},
      {"negative and surrogates", R"({\rtf1\uc0\u-10179\u-8704 end})", "\U0001F600end"},
      {"group ends the fallback", R"({\rtf1{\uc3\u8364}abc})", "\u20acabc"},
      {"skipped destinations",
       R"({\rtf1{\fonttbl{\f0 Times;}}{\colortbl;\red0\green0\blue0;}{\*\generator Writer;})"
       R"({\info{\title Secret}}{\stylesheet{\s0 Normal;}}{\pict\pngblip 89504e47}Body})",
       "Body"},
      {"field result kept, instruction dropped",
       R"({\rtf1 See {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt the site}}.})",
       "See the site."},
      {"headers and footers dropped", R"({\rtf1{\header Page head}{\footer Foot}Main})", "Main"},
      {"table cells", R"({\rtf1 \trowd A\cell B\cell\row C\cell D\cell\row})", "A\tB\nC\tD"},
      {"symbols", R"({\rtf1 a\{b\}c\\d\~e\tab f\emdash g\_h\-i})", "a{b}c\\d\u00a0e\tf\u2014g-hi"},
      {"binary data skipped", std::string("{\\rtf1 A\\bin4 \x00}{\\ B}", 20), "A B"},
      {"source line breaks ignored", "{\\rtf1 one\r\ntwo\\\nthree}", "onetwo\nthree"},
      {"unbalanced keeps partial text", R"({\rtf1 partial text)", "partial text"},
      {"extra closing braces", R"({\rtf1 text}}}} more)", "text more"},
      {"long parameters do not overflow", R"({\rtf1\fs99999999999999999999 big})", "big"},
  };
  for (const RtfCase& c : cases) {
    auto text = ExtractText("doc.rtf", c.rtf);
    ASSERT_TRUE(text) << c.name << ": " << text.error().message();
    EXPECT_EQ(*text, c.want) << c.name;
  }
}

TEST(Rtf, NoTextIsNoTextLayer) {
  auto text = ExtractText("doc.rtf", R"({\rtf1{\fonttbl{\f0 Arial;}}\par\par})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "no text layer: rtf has no text");
  EXPECT_TRUE(IsNoTextLayer(text.error()));
}

TEST(Rtf, DeepNestingFailsWithoutExhaustingMemory) {
  std::string rtf = "{\\rtf1 " + std::string(100000, '{') + "x";
  auto text = ExtractText("doc.rtf", rtf);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "rtf: groups nested deeper than 4096");
  EXPECT_FALSE(IsNoTextLayer(text.error()));
}

}  // namespace
}  // namespace engine::docparse
