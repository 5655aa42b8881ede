// The readers of ZIP containers: Word, PowerPoint, workbooks, OpenDocument,
// EPUB, the archive listing, and the bounds on what an archive expands to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/docparse/docparse.h"
#include "engine/docparse/readers.h"
#include "engine/docparse/testing/document_makers.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {
namespace {

using ::testing::HasSubstr;
using testing::MakeZip;

// Builds an archive with "word/document.xml" as its one member. The body goes in as raw markup, so
// a test can pass broken XML as well as valid paragraphs.
std::string Docx(const std::string& body) {
  return MakeZip(
      {{"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" +
                                 body + "</w:body></w:document>"}});
}

// Enters through ExtractText and not a single reader, so the tests that use it also cover the way
// from a path and bytes to the right reader.
base::Result<std::string> Extract(const std::string& path, const std::string& data,
                                  const Limits& limits = {}) {
  return ExtractText(path, data, limits);
}

TEST(Docx, ParagraphsAndRuns) {
  auto text = Extract("a.docx", Docx("<w:p><w:r><w:t>First</w:t></w:r></w:p>"
                                     "<w:p><w:r><w:t>Sec</w:t></w:r><w:r><w:t>ond</w:t></w:r></w:p>"
                                     "<w:p></w:p>"
                                     "<w:p><w:r><w:t xml:space=\"preserve\"> Third</w:t></w:r>"
                                     "<w:r><w:tab/><w:t>&lt;tag&gt; &amp;</w:t></w:r></w:p>"));
  ASSERT_TRUE(text) << text.error().message();
  // "Sec" and "ond" are separate runs and come out with a space between them. The empty paragraph
  // adds no line, the leading space of " Third" survives, and the tab element leaves no tab
  // character: one space stands before the unescaped "<tag> &".
  EXPECT_EQ(*text, "First\nSec ond\n Third <tag> &");
}

// A Word file without text succeeds with an empty string, unlike an OpenDocument or EPUB file,
// where the same case is a "no text layer" error.
TEST(Docx, EmptyDocumentIsEmptyTextWithoutError) {
  auto text = Extract("a.docx", Docx("<w:p/>"));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "");
}

TEST(Docx, Errors) {
  Budget budget{Limits{}};
  // Calls the reader directly, because the container routing would send an archive without
  // "word/document.xml" to the listing and this error would not arise.
  auto missing = ParseDOCX(MakeZip({{"word/other.xml", "<x/>"}}), budget);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "docx missing document.xml: file does not exist");

  auto broken = Extract("a.docx", Docx("<w:p><w:t>unclosed</w:p>"));
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), HasSubstr("docx xml decode: XML syntax error on line 1"));
  // Callers can tell a damaged document from one that merely has no text, so the two errors must
  // stay distinct.
  EXPECT_FALSE(IsNoTextLayer(broken.error()));

  // The bytes begin with a ZIP signature but hold no archive, so the failure comes from opening
  // and carries the "docx open: " prefix instead of the missing-member message.
  auto opened = ParseDOCX("PK\x03\x04 not really", budget);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().message(), HasSubstr("docx open: "));
}

TEST(Docx, EntityDeclarationsAreRefusedNotExpanded) {
  // Entity b stands for four copies of a, 40 letters if expanded. The size is harmless here; what
  // the test pins is that the declaration itself is an error, whatever it would expand to.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<w:document><w:p><w:t>&b;</w:t></w:p></w:document>";
  auto text = Extract("a.docx", MakeZip({{"word/document.xml", laughs}}));
  ASSERT_FALSE(text);
  EXPECT_THAT(text.error().message(), HasSubstr("entity declarations are not allowed"));
}

TEST(Docx, ExternalEntitiesAreNotLoaded) {
  // A DOCTYPE that names an outside file is accepted, in contrast to an entity declaration, but it
  // adds nothing: the result is exactly the text of the document's own paragraph.
  std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"file:///etc/passwd\">"
      "<w:document><w:p><w:t>safe</w:t></w:p></w:document>";
  auto text = Extract("a.docx", MakeZip({{"word/document.xml", external}}));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "safe");
}

std::string Slide(const std::string& text) {
  return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:sld>";
}

TEST(Pptx, SlidesInStoredOrderAndBrokenSlidesSkipped) {
  // Slide 2 is stored before slide 1, so the result shows that the numbers in the names do not set
  // the order. The truncated slide 3 is passed over without failing the deck. The rels and layout
  // members carry readable text on purpose: if either were taken for a slide, "Rels" or "Layout"
  // would appear in the output.
  std::string zip = MakeZip({{"ppt/presentation.xml", "<p/>"},
                             {"ppt/slides/slide2.xml", Slide("Two")},
                             {"ppt/slides/slide3.xml", "<p:sld><a:t>Cut off"},
                             {"ppt/slides/slide1.xml", Slide("One")},
                             {"ppt/slides/_rels/slide1.xml.rels", Slide("Rels")},
                             {"ppt/slideLayouts/slideLayout1.xml", Slide("Layout")}});
  auto text = Extract("deck.pptx", zip);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Two\nOne");
}

TEST(Xlsx, SharedStringsAndNumbers) {
  // The table has two entries: index 0 is "Alpha", and index 1 joins every text piece inside its
  // item, the one under rPh included, giving "Be" + "ta" + "x" = "Betax".
  std::string strings =
      "<sst><si><t>Alpha</t></si><si><r><t>Be</t></r><r><t>ta</t></r><rPh><t>x</t></rPh></si></"
      "sst>";
  std::string sheet =
      "<worksheet><sheetData><row>"
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\"><v>1</v></c>"
      "<c r=\"D1\" t=\"s\"><v>7</v></c><c r=\"E1\" t=\"b\"><v>1</v></c>"
      "<c r=\"F1\" t=\"str\"><f>A1&amp;B1</f><v>AlphaBetax</v></c><c r=\"G1\"/>"
      "</row></sheetData></worksheet>";
  Budget budget{Limits{}};
  auto text = ParseXLSXBytes(
      MakeZip({{"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", sheet}}), budget);
  ASSERT_TRUE(text) << text.error().message();
  // A numeric cell whose value is a valid table index stays a number; an
  // index past the table stays as written.
  EXPECT_EQ(*text, "Alpha\t\nBetax\t\n1\t\n7\t\n1\t\nAlphaBetax");
}

TEST(Xlsx, WithoutSharedStringsValuesStayAsWritten) {
  std::string sheet =
      "<worksheet><sheetData><row><c "
      "t=\"s\"><v>0</v></c><c><v>2.5</v></c></row></sheetData></worksheet>";
  Budget budget{Limits{}};
  // The sheets are stored as good, broken, good. The broken one is skipped, and with no string
  // table the cell marked as a shared string keeps its raw "0". The same tab and line break that
  // parts two cells also stands between the last cell of one sheet and the first of the next.
  auto text = ParseXLSXBytes(MakeZip({{"xl/worksheets/sheet1.xml", sheet},
                                      {"xl/worksheets/sheet2.xml", "<broken"},
                                      {"xl/worksheets/sheet3.xml", sheet}}),
                             budget);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "0\t\n2.5\t\n0\t\n2.5");
}

TEST(Xlsx, ReadErrorOfThePathIsReturned) {
  Budget budget{Limits{}};
  auto text = ParseXLSX("/nonexistent/book.xlsx", budget);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "open /nonexistent/book.xlsx: no such file or directory");
}

TEST(Xlsx, TheContainerRouteReadsTheWorkbookFromThePathOrFromItsBytes) {
  // The bytes are a valid workbook while the path names no file, so each result reveals which of
  // the two was read. The archive also lacks "xl/workbook.xml", so it is routed by its worksheet
  // name alone.
  const std::string book =
      MakeZip({{"xl/worksheets/sheet1.xml",
                "<worksheet><sheetData><row><c><v>4</v></c></row></sheetData></worksheet>"}});
  Budget from_path{Limits{}};
  // Without a source argument the workbook is read from the path, so the call fails although the
  // bytes in hand would parse.
  auto by_path = ParseZipContainer("/nonexistent/book.xlsx", book, from_path);
  ASSERT_FALSE(by_path);
  EXPECT_EQ(by_path.error().message(), "open /nonexistent/book.xlsx: no such file or directory");
  // A fresh Budget keeps what the first call counted out of the second.
  Budget from_data{Limits{}};
  auto by_data =
      ParseZipContainer("/nonexistent/book.xlsx", book, from_data, WorkbookSource::kData);
  ASSERT_TRUE(by_data) << by_data.error().message();
  EXPECT_EQ(*by_data, "4");
}

// The "mimetype" member is present but is not the EPUB one, so routing passes over it and arrives
// at "content.xml" after the Word, workbook and presentation checks.
std::string Odt(const std::string& body) {
  return MakeZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"content.xml",
                   "<office:document-content xmlns:text=\"t\" xmlns:table=\"tb\"><office:body>"
                   "<office:text>" +
                       body + "</office:text></office:body></office:document-content>"}});
}

TEST(OpenDocument, HeadingsParagraphsAndTables) {
  // Only text inside headings and paragraphs counts. The words placed straight after the table are
  // dropped, the empty paragraph adds no line, and each table cell's paragraph gets a line of its
  // own, with no tab between A and B.
  auto text = Extract(
      "a.odt", Odt("<text:h>Title</text:h><text:p>One <text:span>two</text:span>"
                   "<text:s/>three</text:p><text:p/>"
                   "<table:table><table:table-row><table:table-cell><text:p>A</text:p>"
                   "</table:table-cell><table:table-cell><text:p>B</text:p></table:table-cell>"
                   "</table:table-row></table:table>"
                   "outside text is ignored<text:p>End</text:p>"));
  ASSERT_TRUE(text) << text.error().message();
  // Space elements are ignored, so "two" and "three" meet.
  EXPECT_EQ(*text, "Title\nOne twothree\nA\nB\nEnd");
}

TEST(OpenDocument, NestedParagraphKeepsTheOuterText) {
  auto text = Extract("a.odt",
                      Odt("<text:p>Before note<text:note><text:note-body><text:p>Note text</text:p>"
                          "</text:note-body></text:note> after note.</text:p>"));
  ASSERT_TRUE(text) << text.error().message();
  // The inner paragraph splits the outer one in three: the text before the note, the note, then
  // the rest with its leading space kept. Nothing of the outer paragraph is lost when the inner
  // one closes.
  EXPECT_EQ(*text, "Before note\nNote text\n after note.");
}

TEST(OpenDocument, Errors) {
  // An empty paragraph parses correctly but yields nothing, which for this format is an error of
  // the no-text-layer kind. The unclosed paragraph below is a parse error and must not be of that
  // kind, even though it too yields no text.
  auto empty = Extract("a.odt", Odt("<text:p/>"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "no text layer: opendocument has no text");
  EXPECT_TRUE(IsNoTextLayer(empty.error()));

  auto broken = Extract("a.odt", Odt("<text:p>open"));
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), HasSubstr("opendocument xml decode: XML syntax error"));
  EXPECT_FALSE(IsNoTextLayer(broken.error()));

  auto archive = ZipArchive::Open(MakeZip({{"other.xml", "<x/>"}}));
  ASSERT_TRUE(archive);
  Budget budget{Limits{}};
  auto missing = ParseODF(*archive, budget);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "opendocument missing content.xml: file does not exist");
}

TEST(Epub, ChaptersInByteOrderOfNames) {
  // Uppercase sorts before lowercase in byte order, so "Chapter1.HTM" leads, and "chapter10"
  // precedes "chapter2" because '1' is below '2'. The container file is left out by its folder and
  // the stylesheet by its ending. The blank page is read but has no text, so it adds no extra
  // blank lines between its neighbours.
  std::string zip = MakeZip({{"mimetype", "application/epub+zip"},
                             {"META-INF/container.xhtml", "<p>container</p>"},
                             {"OEBPS/chapter2.xhtml", "<p>Two</p>"},
                             {"OEBPS/chapter10.xhtml", "<p>Ten</p>"},
                             {"OEBPS/blank.html", "<p> </p>"},
                             {"OEBPS/style.css", "p { }"},
                             {"OEBPS/Chapter1.HTM", "<p>One</p>"}},
                            true);
  auto text = Extract("book.epub", zip);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "One\n\nTen\n\nTwo");
}

TEST(Epub, NoChapterTextIsNoTextLayer) {
  auto text =
      Extract("book.epub",
              MakeZip({{"mimetype", "application/epub+zip"}, {"a.xhtml", "<img src=x>"}}, true));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "no text layer: epub has no text");
  EXPECT_TRUE(IsNoTextLayer(text.error()));
}

TEST(ArchiveListing, ListsTwoHundredMembersAndCountsTheRest) {
  testing::Members members;
  // 201 members is one more than the listing shows: photo0 to photo199 get a line each, and
  // photo200 is only counted in the closing line.
  for (int i = 0; i < 201; ++i) members.push_back({"photo" + std::to_string(i) + ".jpg", "abc"});
  auto text = Extract("photos.zip", MakeZip(members, true));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_THAT(*text,
              ::testing::StartsWith("[archive listing: 201 entries]\nphoto0.jpg (3 bytes)\n"));
  EXPECT_THAT(*text, ::testing::EndsWith("photo199.jpg (3 bytes)\n\u2026 and 1 more entries"));
  EXPECT_THAT(*text, ::testing::Not(HasSubstr("photo200.jpg")));
}

TEST(ArchiveListing, LongNamesAreCutAtACharacterBoundary) {
  // The name is 199 + 2 + 2 = 203 bytes long. A plain cut at 200 would keep half of the first "é",
  // so the cut falls back to 199 bytes and the ellipsis follows.
  std::string name = std::string(199, 'a') + "\u00e9\u00e9";  // the 200th byte is inside "é"
  auto text = Extract("x.zip", MakeZip({{name, "z"}}, true));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "[archive listing: 1 entries]\n" + std::string(199, 'a') + "\u2026 (1 bytes)");
}

TEST(Bounds, MemberPastItsBoundFailsClearly) {
  std::string zeros(256 << 10, ' ');
  std::string zip = Docx("<w:p><w:t>" + zeros + "</w:t></w:p>");
  // Guards the setup: the archive itself is far below the 64 KiB bound, so only the 256 KiB it
  // expands to can cause the failure.
  ASSERT_LT(zip.size(), 4u << 10);  // a small file that expands a lot
  Limits limits;
  limits.max_member_bytes = 64 << 10;
  auto text = Extract("bomb.docx", zip, limits);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().Is(base::ErrorKind::kTooLarge));
  EXPECT_EQ(text.error().message(),
            "member \"word/document.xml\" decompresses to more than 65536 bytes");
}

TEST(Bounds, DocumentPastItsBoundFailsAcrossMembers) {
  // Each slide is a little over 40 KiB and passes the 64 KiB member bound. Together they exceed 80
  // KiB, so it is the document bound that trips, and the message must name the document and not a
  // member.
  std::string slide = Slide(std::string(40 << 10, 'x'));
  std::string zip = MakeZip({{"ppt/presentation.xml", "<p/>"},
                             {"ppt/slides/slide1.xml", slide},
                             {"ppt/slides/slide2.xml", slide}});
  Limits limits;
  limits.max_member_bytes = 64 << 10;
  limits.max_document_bytes = 64 << 10;
  auto text = Extract("deck.pptx", zip, limits);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().Is(base::ErrorKind::kTooLarge));
  EXPECT_EQ(text.error().message(), "document decompresses to more than 65536 bytes");
}

TEST(Bounds, TextPastItsBoundFailsEvenWhenMembersAreSmall) {
  // One long shared string referenced by many small cells.
  std::string strings = "<sst><si><t>" + std::string(10000, 's') + "</t></si></sst>";
  std::string cells;
  // Every cell repeats the 10,000-byte string, so 20 cells ask for 200,000 bytes of text from
  // members that total about 11 KB. Seven copies already pass 65,536 bytes, while the
  // decompression bounds are never reached.
  for (int i = 0; i < 20; ++i) cells += "<c t=\"s\"><v>0</v></c>";
  std::string zip = MakeZip({{"xl/sharedStrings.xml", strings},
                             {"xl/worksheets/sheet1.xml", "<worksheet>" + cells + "</worksheet>"}});
  Limits limits;
  limits.max_document_bytes = 64 << 10;
  Budget budget(limits);
  auto text = ParseXLSXBytes(zip, budget);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().Is(base::ErrorKind::kTooLarge));
  EXPECT_EQ(text.error().message(), "document text exceeds 65536 bytes");
}

}  // namespace
}  // namespace engine::docparse::internal
