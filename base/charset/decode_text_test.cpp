/*
 * Checks the label lookup, the Content-Type parsing, the prescan, the order of sniffing and the
 * decoded text itself. The label table is compared with a recorded list from Node, the parsers
 * with short literals, and the converters with byte strings whose text is known. Two tests read
 * fixtures from the source tree through SourceFile, so they depend on the working directory or on
 * ZK_SOURCE_DIR. Some checks differ on Windows, where the set of code pages decides what can be
 * decoded.
 */
#include "base/charset/decode_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace base::charset {
namespace {

// Opened in binary so that no line ending or byte is translated before decoding. A file that
// cannot be opened gives an empty string, which shows up as a failed expectation in the tests that
// use it.
std::string SourceFile(const std::string& rel) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : "../..") + "/" + rel, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Node reports encoding names in lower case while EncodingForLabel keeps the standard's capitals,
// so ours are lowered before comparing.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// labels_node.tsv holds, for every label of the table, what Node's
// TextDecoder names it ("-" where Node has no decoder for it).
TEST(EncodingForLabelTest, AgreesWithNodeTextDecoder) {
  std::istringstream lines(SourceFile("base/charset/testdata/labels_node.tsv"));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    // ASSERT rather than EXPECT, because the substr calls below need a real tab position.
    ASSERT_NE(tab, std::string::npos) << line;
    std::string label = line.substr(0, tab), node = line.substr(tab + 1);
    std::string ours = EncodingForLabel(label);
    ASSERT_FALSE(ours.empty()) << label;
    // Rows without a Node decoder can still be checked for falling into one of the three encodings
    // known to lack one.
    if (node == "-") {
      EXPECT_THAT(ours, ::testing::AnyOf("replacement", "x-user-defined", "ISO-8859-16")) << label;
      continue;
    }
    EXPECT_EQ(Lower(ours), node) << label;
    ++checked;
  }
  // Guards against passing on nothing: with a missing or empty list the loop never runs and
  // checked stays 0.
  EXPECT_GT(checked, 200);
}

TEST(EncodingForLabelTest, CaseSpacesAndUnknown) {
  EXPECT_EQ(EncodingForLabel(" LATIN1 "), "windows-1252");
  EXPECT_EQ(EncodingForLabel("ascii"), "windows-1252");
  EXPECT_EQ(EncodingForLabel("ISO-8859-1"), "windows-1252");
  EXPECT_EQ(EncodingForLabel("gb2312"), "GBK");
  EXPECT_EQ(EncodingForLabel("iso-2022-kr"), "replacement");
  // "utf-7" has no row in the table, so it ends the same way as the empty label.
  EXPECT_EQ(EncodingForLabel("utf-7"), "");
  EXPECT_EQ(EncodingForLabel(""), "");
}

TEST(CharsetParamTest, Forms) {
  EXPECT_EQ(CharsetParam("text/html; charset=\"Shift_JIS\""), "Shift_JIS");
  // The parameter name in capitals and the space before the second ';' must both be tolerated.
  EXPECT_EQ(CharsetParam("text/html;CHARSET=utf-8 ; x=y"), "utf-8");
  EXPECT_EQ(CharsetParam("text/html; format=flowed"), "");
  EXPECT_EQ(CharsetParam("text/html"), "");
}

TEST(PrescanMetaCharsetTest, Cases) {
  struct Case {
    std::string head, want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(<meta charset="gb2312">)", "GBK"},
           {R"(<META CHARSET=koi8-r>)", "KOI8-R"},
           {R"(<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2">)",
            "ISO-8859-2"},
           {R"(<meta content='text/html; charset=euc-jp' http-equiv=content-type>)", "EUC-JP"},
           {R"(<meta content="text/html; charset=euc-jp">)", ""},  // no pragma
           {R"(<!-- <meta charset="koi8-r"> --><meta charset="big5">)", "Big5"},
           {R"(<meta charset="utf-16le">)", "UTF-8"},
           {R"(<meta charset="x-user-defined">)", "windows-1252"},
           {R"(<meta charset="nonsense"><meta charset="euc-kr">)", "EUC-KR"},
           {R"(<div title="<meta charset=koi8-r>"><meta charset=latin2>)", "ISO-8859-2"},
           {std::string(1100, ' ') + R"(<meta charset="koi8-r">)", ""},
       }) {
    EXPECT_EQ(PrescanMetaCharset(c.head), c.want) << c.head;
  }
}

TEST(SniffEncodingTest, Order) {
  const std::string meta = R"(<meta charset="koi8-r">)";
  // The first two bodies carry a mark that contradicts the header's gbk, and the mark must win.
  EXPECT_EQ(SniffEncoding("\xEF\xBB\xBF" + meta, "text/html; charset=gbk"), "UTF-8");
  EXPECT_EQ(SniffEncoding("\xFF\xFE<\0", "text/html; charset=gbk"), "UTF-16LE");
  EXPECT_EQ(SniffEncoding(meta, "text/html; charset=gbk"), "GBK");
  // An unknown label in the header counts as none, so the page's own declaration is used.
  EXPECT_EQ(SniffEncoding(meta, "text/html; charset=bogus"), "KOI8-R");
  EXPECT_EQ(SniffEncoding("caf\xC3\xA9", "text/html"), "UTF-8");
  EXPECT_EQ(SniffEncoding("caf\xE9", "text/html"), "windows-1252");
  EXPECT_EQ(SniffEncoding("plain", ""), "UTF-8");
  // A sequence cut by the end of the 1024-byte window still counts as UTF-8.
  std::string cut = std::string(1023, 'a') + "\xC3\xA9 rest";
  // C3 is at offset 1023, the last byte of the window, and A9 at 1024 is already outside it.
  EXPECT_EQ(SniffEncoding(cut, ""), "UTF-8");
}

TEST(DecodeTextTest, Converts) {
  // latin1 means windows-1252 here, so 0x80 is the euro sign and 0x93 and 0x94 are curly quotes,
  // not control characters.
  EXPECT_EQ(DecodeText("\x80 \x93q\x94", "text/plain; charset=latin1").value(),
            "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(DecodeText("\xEF\xBB\xBFhi", "").value(), "hi");
  // The length is given because the text contains null bytes, at which a plain literal would end.
  EXPECT_EQ(DecodeText(std::string("\xFF\xFEh\0i\0", 6), "").value(), "hi");
  // Three bytes in, one U+FFFD out: the replacement encoding does not work byte by byte.
  EXPECT_EQ(DecodeText("abc", "text/html; charset=iso-2022-kr").value(), "\xEF\xBF\xBD");
  // 0x80 maps to 0xF780 + 0x80 - 0x80 = U+F780, which is EF 9E 80 in UTF-8.
  EXPECT_EQ(DecodeText("a\x80", "text/plain; charset=x-user-defined").value(), "a\xEF\x9E\x80");
  EXPECT_EQ(DecodeText("bad \xFF utf8 \xC3\xA9", "text/plain; charset=utf-8").value(),
            "bad \xEF\xBF\xBD utf8 \xC3\xA9");
  // The header beats the page's own declaration.
  EXPECT_EQ(DecodeText("<meta charset=\"koi8-r\">\xE9", "text/html; charset=windows-1252").value(),
            "<meta charset=\"koi8-r\">\xC3\xA9");
  EXPECT_EQ(DecodeText("<meta charset=\"koi8-r\">\xC1", "text/html").value(),
            "<meta charset=\"koi8-r\">\xD0\xB0");
}

// The same bytes give the same text on every build: ICU's converters on
// Linux, the system's code pages on Windows.
TEST(DecodeTextTest, CodePages) {
  using std::string_view_literals::operator""sv;
  struct Case {
    // Views keep the null bytes of the UTF-16 rows, given the sv suffix there. In the utf-16be row
    // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    std::string_view label, bytes, want;
  };
  const Case cases[] = {
      {"gbk", "\xD6\xD0\xCE\xC4\xBA\xBA\xD7\xD6", "中文汉字"},
      {"gb18030", "\xD6\xD0\xCE\xC4\xA2\xE3\x95\x32\x82\x36", "中文€𠀀"},
      {"big5", "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5", "繁體中文"},
      {"shift_jis", "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67", "日本語テキスト"},
      {"euc-jp", "\xC6\xFC\xCB\xDC\xB8\xEC", "日本語"},
      {"euc-kr", "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"ibm866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"iso-8859-2", "\xAF\xF3\xB3\xE6", "Żółć"},
      {"iso-8859-7", "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC", "Ελληνικά"},
      {"windows-1254", "\xDDstanbul \xF0", "İstanbul ğ"},
      {"windows-1255", "\xF9\xEC\xE5\xED", "שלום"},
      {"windows-874", "\xC0\xD2\xC9\xD2\xE4\xB7\xC2", "ภาษาไทย"},
      {"macintosh", "caf\x8E", "café"},
      {"iso-2022-jp", "\x1B$B$3$s\x1B(B!", "こん!"},
      {"utf-16be", "\x00h\xD8\x3D\xDE\x00"sv, "h😀"},
      // A lone surrogate and a final odd byte each become U+FFFD.
      {"utf-16le", "\x3D\xD8\x41\x00\x42"sv, "\uFFFDA\uFFFD"},
  };
  for (const Case& c : cases) {
    const std::string content_type = "text/plain; charset=" + std::string(c.label);
    auto text = DecodeText(c.bytes, content_type);
#ifdef _WIN32
    // Windows has these code pages; Wine, which runs the tests here, does not.
    if ((c.label == "gb18030" || c.label == "iso-2022-jp") && !text.has_value() &&
        text.error().message().ends_with("is not installed")) {
      std::cout << c.label << ": " << text.error().message() << ", not checked\n";
      continue;
    }
#endif
    ASSERT_TRUE(text.has_value()) << c.label << ": " << text.error().message();
    EXPECT_EQ(*text, c.want) << c.label;
  }
}

#ifdef _WIN32
// The label itself is known, so sniffing succeeds; the error comes from CodePageOf giving 0 for
// ISO-8859-10.
TEST(DecodeTextTest, EncodingWithoutAWindowsCodePageIsAnError) {
  auto text = DecodeText("caf\xE9", "text/plain; charset=iso-8859-10");
  ASSERT_FALSE(text.has_value());
  EXPECT_THAT(text.error().message(), ::testing::HasSubstr("not available in this build"));
}
#endif

TEST(DecodeTextTest, FixturePages) {
  auto sjis = DecodeText(SourceFile("base/charset/testdata/shift_jis.html"),
                         "text/html; charset=shift_jis");
  ASSERT_TRUE(sjis.has_value());
  EXPECT_THAT(*sjis, ::testing::HasSubstr("こんにちは、世界。"));
  // With an empty Content-Type the encoding has to be found from the page's own bytes, here and in
  // the next fixture.
  auto gbk = DecodeText(SourceFile("base/charset/testdata/gbk.html"), "");
  ASSERT_TRUE(gbk.has_value());
  EXPECT_THAT(*gbk, ::testing::HasSubstr("北京是中国的首都"));
  auto cp = DecodeText(SourceFile("base/charset/testdata/windows_1252.html"), "");
  ASSERT_TRUE(cp.has_value());
  EXPECT_THAT(*cp, ::testing::HasSubstr("Naïve café — “quoted” €5."));
}

}  // namespace
}  // namespace base::charset
