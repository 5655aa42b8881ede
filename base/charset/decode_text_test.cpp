#include "base/charset/decode_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace base::charset {
namespace {

std::string SourceFile(const std::string& rel) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : "../..") + "/" + rel, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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
    ASSERT_NE(tab, std::string::npos) << line;
    std::string label = line.substr(0, tab), node = line.substr(tab + 1);
    std::string ours = EncodingForLabel(label);
    ASSERT_FALSE(ours.empty()) << label;
    if (node == "-") {
      EXPECT_THAT(ours, ::testing::AnyOf("replacement", "x-user-defined", "ISO-8859-16")) << label;
      continue;
    }
    EXPECT_EQ(Lower(ours), node) << label;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(EncodingForLabelTest, CaseSpacesAndUnknown) {
  EXPECT_EQ(EncodingForLabel(" LATIN1 "), "windows-1252");
  EXPECT_EQ(EncodingForLabel("ascii"), "windows-1252");
  EXPECT_EQ(EncodingForLabel("ISO-8859-1"), "windows-1252");
  EXPECT_EQ(EncodingForLabel("gb2312"), "GBK");
  EXPECT_EQ(EncodingForLabel("iso-2022-kr"), "replacement");
  EXPECT_EQ(EncodingForLabel("utf-7"), "");
  EXPECT_EQ(EncodingForLabel(""), "");
}

TEST(CharsetParamTest, Forms) {
  EXPECT_EQ(CharsetParam("text/html; charset=\"Shift_JIS\""), "Shift_JIS");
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
  EXPECT_EQ(SniffEncoding("\xEF\xBB\xBF" + meta, "text/html; charset=gbk"), "UTF-8");
  EXPECT_EQ(SniffEncoding("\xFF\xFE<\0", "text/html; charset=gbk"), "UTF-16LE");
  EXPECT_EQ(SniffEncoding(meta, "text/html; charset=gbk"), "GBK");
  EXPECT_EQ(SniffEncoding(meta, "text/html; charset=bogus"), "KOI8-R");
  EXPECT_EQ(SniffEncoding("caf\xC3\xA9", "text/html"), "UTF-8");
  EXPECT_EQ(SniffEncoding("caf\xE9", "text/html"), "windows-1252");
  EXPECT_EQ(SniffEncoding("plain", ""), "UTF-8");
  // A sequence cut by the end of the 1024-byte window still counts as UTF-8.
  std::string cut = std::string(1023, 'a') + "\xC3\xA9 rest";
  EXPECT_EQ(SniffEncoding(cut, ""), "UTF-8");
}

TEST(DecodeTextTest, Converts) {
  EXPECT_EQ(DecodeText("\x80 \x93q\x94", "text/plain; charset=latin1").value(),
            "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(DecodeText("\xEF\xBB\xBFhi", "").value(), "hi");
  EXPECT_EQ(DecodeText(std::string("\xFF\xFEh\0i\0", 6), "").value(), "hi");
  EXPECT_EQ(DecodeText("abc", "text/html; charset=iso-2022-kr").value(), "\xEF\xBF\xBD");
  EXPECT_EQ(DecodeText("a\x80", "text/plain; charset=x-user-defined").value(), "a\xEF\x9E\x80");
  EXPECT_EQ(DecodeText("bad \xFF utf8 \xC3\xA9", "text/plain; charset=utf-8").value(),
            "bad \xEF\xBF\xBD utf8 \xC3\xA9");
  // The header beats the page's own declaration.
  EXPECT_EQ(DecodeText("<meta charset=\"koi8-r\">\xE9", "text/html; charset=windows-1252").value(),
            "<meta charset=\"koi8-r\">\xC3\xA9");
  EXPECT_EQ(DecodeText("<meta charset=\"koi8-r\">\xC1", "text/html").value(),
            "<meta charset=\"koi8-r\">\xD0\xB0");
}

TEST(DecodeTextTest, FixturePages) {
  auto sjis = DecodeText(SourceFile("base/charset/testdata/shift_jis.html"),
                         "text/html; charset=shift_jis");
  ASSERT_TRUE(sjis.has_value());
  EXPECT_THAT(*sjis, ::testing::HasSubstr("こんにちは、世界。"));
  auto gbk = DecodeText(SourceFile("base/charset/testdata/gbk.html"), "");
  ASSERT_TRUE(gbk.has_value());
  EXPECT_THAT(*gbk, ::testing::HasSubstr("北京是中国的首都"));
  auto cp = DecodeText(SourceFile("base/charset/testdata/windows_1252.html"), "");
  ASSERT_TRUE(cp.has_value());
  EXPECT_THAT(*cp, ::testing::HasSubstr("Naïve café — “quoted” €5."));
}

}  // namespace
}  // namespace base::charset
