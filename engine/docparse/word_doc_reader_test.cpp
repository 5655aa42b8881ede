// The legacy Word reader over hand-made Word 97 streams: the FIB, the piece
// table and the character handling, and the damaged files it must survive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse {
namespace {

using ::testing::HasSubstr;
using testing::MakeCompoundFile;

// Writes the low 16 bits of v little-endian, growing the string with zero bytes when it is too
// short.
void Put16(std::string& s, size_t off, uint32_t v) {
  if (s.size() < off + 2) s.resize(off + 2, '\0');
  s[off] = static_cast<char>(v & 0xFF);
  s[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t off, uint32_t v) {
  Put16(s, off, v & 0xFFFF);
  Put16(s, off + 2, v >> 16);
}

// The three counts divide text in its stored order: 1, 9, 7 means one body character, nine of
// footnotes and seven of headers.
struct WordDoc {
  std::u16string text;  // body, then footnotes, then headers
  uint32_t ccp_text = 0, ccp_ftn = 0, ccp_hdd = 0;
  bool compressed = false;  // store the text as 8-bit characters
  bool encrypted = false;
  bool no_piece_table = false;
  uint32_t claimed_extra = 0;  // characters the piece claims beyond the stored ones
};

// The text starts past the last header field, which ends at 0x1AA.
constexpr size_t kTextAt = 0x400;

// Builds a document of a single piece: header and text in one stream, the piece table in the
// other.
std::string Make(const WordDoc& d) {
  std::string doc(kTextAt, '\0');
  Put16(doc, 0x00, 0xA5EC);
  Put16(doc, 0x02, 0x00C1);
  // 0x0200 sends the reader to the 1Table stream.
  Put16(doc, 0x0A, 0x0200 | 0x0004 | (d.encrypted ? 0x0100 : 0));
  // The counts fix where later fields lie: 14 words from 0x22 end at 0x3E, 22 double words from
  // 0x40 end at 0x98, and the pairs start at 0x9A. The reader wants pair 33, at 0x9A + 33 * 8 =
  // 0x1A2.
  Put16(doc, 0x20, 14);
  Put16(doc, 0x3E, 22);
  Put32(doc, 0x4C, d.ccp_text);
  Put32(doc, 0x50, d.ccp_ftn);
  Put32(doc, 0x54, d.ccp_hdd);
  Put16(doc, 0x98, 93);
  for (char16_t u : d.text) {
    if (d.compressed) {
      doc.push_back(static_cast<char>(u));
    } else {
      doc.push_back(static_cast<char>(u & 0xFF));
      doc.push_back(static_cast<char>(u >> 8));
    }
  }
  std::string table("\x01\x02\x00\xAA\xBB", 5);  // a property run to step over
  if (!d.no_piece_table) {
    std::string plc;
    Put32(plc, 0, 0);
    // With two positions and one 8-byte descriptor the table is 16 bytes long, which the reader
    // turns into (16 - 4) / 12 = 1 piece.
    Put32(plc, 4, static_cast<uint32_t>(d.text.size()) + d.claimed_extra);
    Put16(plc, 8, 0);
    // A compressed piece stores its offset doubled, with bit 30 set; the reader clears the bit and
    // halves 0x800 back to 0x400.
    Put32(plc, 10, d.compressed ? (kTextAt * 2) | 0x40000000u : kTextAt);
    Put16(plc, 14, 0);
    table.push_back('\x02');
    std::string lcb;
    Put32(lcb, 0, static_cast<uint32_t>(plc.size()));
    table += lcb + plc;
  }
  // Set last, because the table's length is known only now.
  Put32(doc, 0x1A2, 0);
  Put32(doc, 0x1A6, static_cast<uint32_t>(table.size()));
  return MakeCompoundFile({{"WordDocument", doc}, {"1Table", table}});
}

base::Result<std::string> Extract(const WordDoc& d) { return ExtractText("file.doc", Make(d)); }

TEST(WordDoc, BodyTextWithFieldsTablesAndMarks) {
  // The second mark after "B" ends the row; the tab left by the first is trimmed as a trailing
  // blank.
  std::u16string body =
      u"Title\r"
      u"See \x13 HYPERLINK \"http://x\" \x14the site\x15 now.\r"
      u"A\x07"
      u"B\x07\x07"
      u"Line\x0B"
      u"break\x0C"
      u"page\r"
      u"opt\x1Fional non\x1E"
      u"breaking\xA0space\x01\x08\r"
      u"\xD83D\xDE00 \x4E2D\r";
  WordDoc d{body, static_cast<uint32_t>(body.size())};
  auto text = Extract(d);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text,
            "Title\nSee the site now.\nA\tB\nLine\nbreak\npage\n"
            "optional non-breaking space\n\U0001F600 \u4e2d");
}

TEST(WordDoc, CompressedPiecesAreWindows1252) {
  // 0x93, 0x94 and 0x80 are mapped through the Windows-1252 table; 0xE9 lies above its range and
  // is used as it is.
  std::u16string body = u"\x93quoted\x94 \x80 caf\xE9";
  WordDoc d{body, static_cast<uint32_t>(body.size())};
  d.compressed = true;
  auto text = Extract(d);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "\u201cquoted\u201d \u20ac caf\u00e9");
}

TEST(WordDoc, EmptyBodyFallsBackToHeadersThenFootnotes) {
  // The body is a lone paragraph mark, which trims to nothing. Headers are tried before footnotes
  // although they are stored after them.
  WordDoc headers{
      u"\r"
      u"Footnote\r"
      u"Header\r",
      1, 9, 7};
  auto text = Extract(headers);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Header");

  WordDoc footnotes{
      u"\r"
      u"Footnote\r"
      u" \r",
      1, 9, 2};
  text = Extract(footnotes);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Footnote");

  WordDoc nothing{u"\r \r\r", 1, 2, 1};
  text = Extract(nothing);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "no text layer: .doc has no readable text");
  EXPECT_TRUE(IsNoTextLayer(text.error()));
}

TEST(WordDoc, PieceCutShortKeepsTheStoredText) {
  // Four characters are stored but four million are claimed; reading has to stop at the end of the
  // stream.
  WordDoc d{u"kept", 4000000};
  d.claimed_extra = 4000000;
  auto text = Extract(d);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "kept");
}

TEST(WordDoc, DamagedFilesFailWithDocExtract) {
  WordDoc encrypted{u"x", 1};
  encrypted.encrypted = true;
  WordDoc no_table{u"x", 1};
  no_table.no_piece_table = true;
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"encrypted", Make(encrypted), "doc extract: document is encrypted"},
      {"no piece table", Make(no_table), "doc extract: no piece table"},
      {"no WordDocument stream", MakeCompoundFile({{"1Table", "x"}}),
       "doc extract: no WordDocument stream"},
      {"not a Word stream", MakeCompoundFile({{"WordDocument", "hello"}}),
       "doc extract: not a Word document"},
      {"cut-off container", Make(encrypted).substr(0, 600), "doc extract: compound file: "},
  };
  for (const Case& c : cases) {
    auto text = ExtractText("file.doc", c.data);
    ASSERT_FALSE(text) << c.name;
    EXPECT_THAT(text.error().message(), HasSubstr(c.want)) << c.name;
    // Damage must stay distinct from a sound document that has no text.
    EXPECT_FALSE(IsNoTextLayer(text.error())) << c.name;
  }
}

}  // namespace
}  // namespace engine::docparse
