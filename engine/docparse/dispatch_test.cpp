#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse {
namespace {

using ::testing::HasSubstr;
using testing::MakeCompoundFile;
using testing::MakeZip;
using ::testing::StartsWith;
using testing::TempFile;

const std::string kWordXml =
    R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>Word text</w:t></w:r></w:p></w:body></w:document>)";
const std::string kSheetXml =
    R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>Sheet text</t></is></c></row></sheetData></worksheet>)";

std::string WithControls(size_t controls) {
  std::string s(100, 'a');
  for (size_t i = 0; i < controls; ++i) s[i * 10] = '\x01';
  return s;
}

struct Case {
  std::string name;
  std::string path;
  std::string data;
  std::string want_text;   // when want_error is empty
  std::string want_error;  // a part of the error text
  bool no_text_layer = false;
};

class DispatchTable : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchTable, RoutesBySignatureThenExtension) {
  const Case& c = GetParam();
  auto text = ExtractText(c.path, c.data);
  if (c.want_error.empty()) {
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.want_text);
    return;
  }
  ASSERT_FALSE(text) << "got text: " << *text;
  EXPECT_THAT(text.error().message(), HasSubstr(c.want_error));
  EXPECT_EQ(IsNoTextLayer(text.error()), c.no_text_layer) << text.error().message();
  if (c.no_text_layer) {
    EXPECT_THAT(text.error().message(), StartsWith("no text layer: "));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchTable,
    ::testing::Values(
        Case{"ZipBytesWinOverHtmlExtension", "page.html",
             MakeZip({{"a.jpg", "xx"}, {"b.jpg", "yyy"}}),
             "[archive listing: 2 entries]\na.jpg (2 bytes)\nb.jpg (3 bytes)"},
        Case{"EmptyFileIsEmptyText", "scan.pdf", "", ""},
        Case{"EmptyHtmlIsEmptyText", "index.html", "", ""},
        Case{"HtmlIsStripped", "index.HTM", "<p>Hi &amp; <b>bye</b></p>", "Hi &amp; bye"},
        // HTML is decoded by its declared or sniffed charset, so its text is
        // UTF-8 whatever the file's encoding.
        Case{"Latin1HtmlIsDecoded", "a.html", "us\xe9", "us\xc3\xa9"},
        Case{"DeclaredCharsetHtmlIsDecoded", "a.htm",
             "<meta charset=\"windows-1251\"><p>\xcf\xf0\xe8</p>", "\xd0\x9f\xd1\x80\xd0\xb8"},
        Case{"Utf8HtmlWithStrayByteIsRepaired", "a.xhtml",
             "<p>caf\xc3\xa9" + std::string(1100, ' ') + "\xe2\x82</p>",
             "caf\xc3\xa9" + std::string(1100, ' ') + "\xef\xbf\xbd\xef\xbf\xbd"},
        Case{"EpubChapterIsDecoded", "book.epub",
             MakeZip({{"mimetype", "application/epub+zip"},
                      {"OEBPS/ch1.xhtml", "<html><body><p>na\xefve</p></body></html>"}},
                     true),
             "na\xc3\xafve"},
        Case{"PlainTextUnchanged", "notes.md", "  # Title\n\tbody\r\n", "  # Title\n\tbody\r\n"},
        Case{"Utf16TextIsBinary", "notes.txt", std::string("h\0i\0", 4), "",
             "no text layer: unsupported binary file (.txt)", true},
        Case{"Latin1TextIsBinary", "/docs/caf\xc3\xa9.TXT", "caf\xe9", "",
             "unsupported binary file (.TXT)", true},
        Case{"ExecutableNamedByLastElement", "/usr/bin/tool",
             "\x7f"
             "ELF\x02\x01\x01\x00\x00\x00",
             "", "unsupported binary file (tool)", true},
        Case{"DotInFolderIsNoExtension", "C:\\data.v2\\blob", std::string("\0\1", 2), "",
             "unsupported binary file (blob)", true},
        Case{"FiveControlBytesInHundredPass", "a.log", WithControls(5), WithControls(5)},
        Case{"SixControlBytesInHundredFail", "a.log", WithControls(6), "",
             "unsupported binary file (.log)", true},
        Case{"WordWinsOverWorkbook", "both.zip",
             MakeZip({{"xl/workbook.xml", "<workbook/>"}, {"word/document.xml", kWordXml}}),
             "Word text"},
        Case{"EpubMimetypeWinsOverWord", "book.zip",
             MakeZip({{"mimetype", "application/epub+zip"},
                      {"word/document.xml", kWordXml},
                      {"OEBPS/ch1.xhtml", "<html><body><p>Epub text</p></body></html>"}},
                     true),
             "Epub text"},
        Case{"PresentationRoute", "deck.bin",
             MakeZip({{"ppt/presentation.xml", "<p/>"},
                      {"ppt/slides/slide1.xml",
                       "<sld><a:p><a:r><a:t>Slide text</a:t></a:r></a:p></sld>"}}),
             "Slide text"},
        Case{"OpenDocumentRoute", "notes.odt",
             MakeZip({{"content.xml", "<office:text><text:p>ODF text</text:p></office:text>"}}),
             "ODF text"},
        Case{"DamagedZip", "x.docx", std::string("PK\x03\x04garbage", 11), "", "zip open: "}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A compound file goes to its reader by extension, and one of no Office kind
// has no text; a PDF is read from its path again.
const std::string kUnknownOleError =
    "no text layer: OLE compound file with unsupported extension \".msg\" (expected "
    ".doc/.xls/.ppt \u2026)";
#ifdef _WIN32
const std::string kMissingPdf = "C:\\nonexistent\\dir\\file.pdf";
#else
const std::string kMissingPdf = "/nonexistent/dir/file.pdf";
#endif

INSTANTIATE_TEST_SUITE_P(
    LibraryFormats, DispatchTable,
    ::testing::Values(
        Case{"OleWithUnknownExtension", "mail.msg", MakeCompoundFile({{"x", "y"}}), "",
             kUnknownOleError, true},
        Case{"OleUpperCaseDocGoesToWordReader", "OLD.DOC", MakeCompoundFile({{"x", "y"}}), "",
             "doc extract: no WordDocument stream"},
        Case{"OlePowerPointWithoutText", "deck.PPS", MakeCompoundFile({{"x", "\x01\x02"}}), "",
             "no text layer: legacy PowerPoint (.PPS) yielded no readable text", true},
        // A PDF is read from the bytes given, not from the path again.
        Case{"PdfReadsTheBytesGiven", kMissingPdf, "%PDF-1.4\n", "",
             "open pdf: not a readable PDF document"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Dispatch, WorkbookWithOnlyAWorksheetIsReadFromThePath) {
  std::string zip = MakeZip({{"xl/worksheets/sheet1.xml", kSheetXml}});
  TempFile file(".xlsx", zip);
  auto text = ExtractText(file.path(), zip);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Sheet text");
}

TEST(Dispatch, ParseDocumentReturnsTheReadErrorUnwrapped) {
  auto text = ParseDocument("/nonexistent/notes.txt");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "open /nonexistent/notes.txt: no such file or directory");
  EXPECT_TRUE(text.error().Is(base::ErrorKind::kNotFound));
  EXPECT_FALSE(IsNoTextLayer(text.error()));
}

TEST(Dispatch, ParseDocumentReadsTheFile) {
  TempFile file(".txt", "plain words\n");
  auto text = ParseDocument(file.path());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "plain words\n");
}

// Kinds other than PDF reach the sink whole, once read.
TEST(Dispatch, OtherKindsReachTheSinkWhole) {
  TempFile file(".txt", "  plain words\n\nmore\n");
  std::vector<std::string> pieces;
  const auto keep = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  auto text = ParseDocument(file.path(), {}, keep);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_THAT(pieces, ::testing::ElementsAre(*text));
  auto stopped = ParseDocument(file.path(), {}, [](std::string_view) { return false; });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(base::ErrorKind::kCanceled));
}

// Names a user's files have: non-ASCII letters, spaces, paths past the old
// 260-character limit of Windows, "\" and "/" mixed where the system takes
// both.
TEST(Dispatch, ParseDocumentReadsFilesByAnyName) {
  base::testing::ScopedTempDir dir("docparse");
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "a-folder-with-a-long-name-" + std::to_string(i) + "/";
  const std::vector<std::string> names = {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87.txt",
                                          deep + "notes.md", "Mixed/Case/README.TXT"};
  for (const std::string& name : names) {
    const std::filesystem::path path = dir.path() / base::fs::PathFromUtf8(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "text of " << name << "\r\n";
    std::string utf8 = base::fs::Utf8FromPath(path);
#ifdef _WIN32
    std::replace(utf8.begin(), utf8.end(), '/', '\\');
#endif
    auto text = ParseDocument(utf8);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, "text of " + name + "\r\n") << "CRLF is kept as it is";
  }
  EXPECT_GT(base::fs::Utf8FromPath(dir.path() / base::fs::PathFromUtf8(deep)).size(), 300u);
}

TEST(Dispatch, ParseDocumentReadsAFileAnotherHandleHoldsOpen) {
  base::testing::ScopedTempDir dir("docparse");
  const std::filesystem::path path = dir.Write("open.txt", "first");
  std::ofstream writer(path, std::ios::binary | std::ios::app);
  writer << " second" << std::flush;
  auto text = ParseDocument(base::fs::Utf8FromPath(path));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "first second");
}

TEST(Dispatch, NoTextLayerIsFoundThroughWrapping) {
  base::Error sentinel = ErrNoTextLayer();
  EXPECT_EQ(sentinel.message(), "no text layer");
  EXPECT_TRUE(IsNoTextLayer(sentinel));
  base::Error wrapped = base::Error::Wrap("read tool", base::Error::Wrap("extract", sentinel));
  EXPECT_TRUE(IsNoTextLayer(wrapped));
  EXPECT_FALSE(IsNoTextLayer(base::Error("no text layer: lookalike")));
}

TEST(NeedsExtraction, LooksAtLeadingSignaturesOnly) {
  EXPECT_FALSE(NeedsExtraction("%PD"));
  EXPECT_TRUE(NeedsExtraction("%PDF"));
  EXPECT_TRUE(NeedsExtraction("{\\rtf1\\ansi"));
  EXPECT_FALSE(NeedsExtraction("{\\rt"));
  EXPECT_TRUE(NeedsExtraction(std::string("PK\x03\x04", 4)));
  EXPECT_FALSE(NeedsExtraction(std::string("PK\x05\x06", 4)));
  EXPECT_TRUE(NeedsExtraction(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)));
  EXPECT_FALSE(NeedsExtraction("hello %PDF"));
  EXPECT_FALSE(NeedsExtraction(""));
}

TEST(LooksLikePlainText, ControlBytesAndEncoding) {
  EXPECT_TRUE(LooksLikePlainText(""));
  EXPECT_TRUE(LooksLikePlainText("tabs\tand\nbreaks\r\n\v\f"));
  EXPECT_TRUE(LooksLikePlainText("\xe4\xb8\xad\xe6\x96\x87"));
  EXPECT_FALSE(LooksLikePlainText("\xe4\xb8"));      // cut character
  EXPECT_FALSE(LooksLikePlainText("\xc0\xaf"));      // overlong
  EXPECT_FALSE(LooksLikePlainText("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(LooksLikePlainText(std::string("a\0b", 3)));
  EXPECT_TRUE(LooksLikePlainText(std::string(19, 'a') + "\x1b"));   // 1 in 20
  EXPECT_FALSE(LooksLikePlainText(std::string(18, 'a') + "\x1b"));  // 1 in 19
}

}  // namespace
}  // namespace engine::docparse
