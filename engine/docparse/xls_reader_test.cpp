// The legacy Excel reader over hand-made BIFF8 workbook streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse {
namespace {

using ::testing::HasSubstr;
using testing::MakeCompoundFile;

// Emits the low byte first and masks off anything above 16 bits, so 0x0809 becomes the bytes 09
// 08. The braces build the string from two characters, which keeps zero bytes.
std::string U16(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Low half first: 0x00010002 becomes 02 00 01 00.
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// Copies the double's bytes in host order, so these fixtures presume a little-endian machine,
// unlike U16 and U32, which shift.
std::string F64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}
// The length field counts only the data, not the four header bytes; Workbook adds those four when
// it works out offsets. Data must stay below 65,536 bytes, since U16 keeps no more of the size.
std::string Rec(uint16_t type, const std::string& data) {
  return U16(type) + U16(static_cast<uint32_t>(data.size())) + data;
}
// Character count, then a zero flag byte for one byte per character, then the text: "x" becomes 01
// 00 00 78.
std::string Str16(const std::string& ascii) {
  return U16(static_cast<uint32_t>(ascii.size())) + '\0' + ascii;
}
// The six-byte prefix shared by the single-cell records: zero-based row and column, then an index
// into the cell formats. The value follows it.
std::string Cell(uint16_t r, uint16_t c, uint16_t xf) { return U16(r) + U16(c) + U16(xf); }

std::string Bof(uint16_t kind) {
  return Rec(0x0809, U16(0x0600) + U16(kind) + std::string(12, '\0'));
}
std::string Eof() { return Rec(0x000A, ""); }
// Bit 1 marks an integer held in the upper 30 bits, so 42 becomes 42 * 4 + 2 = 170. Bit 0 stays
// clear for callers to set when the value is to be divided by 100.
uint32_t RkInt(int32_t v) { return (static_cast<uint32_t>(v) << 2) | 2; }

struct Sheet {
  std::string name;
  std::string records;  // between the sheet's BOF and EOF
};

// A workbook stream: globals (formats, cell formats, sheets, shared strings) then the sheets.
std::string Workbook(const std::string& globals_extra, const std::vector<Sheet>& sheets) {
  std::vector<std::string> bound;
  // Sheet records hold absolute stream offsets, so the full size of the globals must be known
  // before the first of them is written.
  size_t globals_size = Bof(5).size() + globals_extra.size() + Eof().size();
  // Four header bytes plus eight fixed ones (offset 4, two zero bytes, name length, string flag),
  // then the name. With no extra globals and one sheet "Blank", the sheet starts at 20 + 4 + 17 =
  // 41.
  for (const Sheet& s : sheets) globals_size += 4 + 8 + s.name.size();
  std::string body;
  std::string globals = Bof(5) + globals_extra;
  for (const Sheet& s : sheets) {
    // Must be taken before this sheet is appended to the body, or it would point at the sheet's
    // end.
    uint32_t pos = static_cast<uint32_t>(globals_size + body.size());
    globals +=
        Rec(0x0085, U32(pos) + '\0' + '\0' + static_cast<char>(s.name.size()) + '\0' + s.name);
    body += Bof(0x10) + s.records + Eof();
  }
  return globals + Eof() + body;
}

std::string Xls(const std::string& stream) { return MakeCompoundFile({{"Workbook", stream}}); }

std::string Globals() {
  std::string g;
  g += Rec(0x041E, U16(164) + Str16("#,##0.0 \"kg\""));
  // The order fixes the indexes that Cell refers to: cell format 1 uses number format 2, and cell
  // format 3 uses the custom 164 defined above.
  for (uint16_t fmt : {0, 2, 14, 164, 10})
    g += Rec(0x00E0, U16(0) + U16(fmt) + std::string(16, '\0'));
  // Shared strings: "Hello"; "World!" whose last three characters continue,
  // as UTF-16, in a CONTINUE record; a rich-text "Rich" with one run.
  std::string sst = U32(3) + U32(3);
  sst += U16(5) + '\0' + "Hello";
  // The count says six characters though only three fit here, so the reader has to carry the
  // remainder over to the next record.
  sst += U16(6) + '\0' + "Wor";
  // The continuation opens with its own flag byte, which switches to two bytes per character
  // mid-string. The explicit length 6 is needed because the literal contains zero bytes.
  std::string cont = std::string(1, '\x01') + std::string("l\0d\0!\0", 6);
  // Flag 08 puts a run count between the flags and the characters, and the four-byte run itself
  // comes after the text; neither may show up in the output.
  cont += U16(4) + '\x08' + U16(1) + "Rich" + U32(0);
  g += Rec(0x00FC, sst) + Rec(0x003C, cont);
  return g;
}

TEST(Xls, CellsThroughSharedStringsFormatsAndFormulas) {
  std::string cells;
  // The last column is exclusive: 0 and 3 cover columns 0 to 2.
  cells += Rec(0x0208, U16(0) + U16(0) + U16(3) + std::string(10, '\0'));
  cells += Rec(0x00FD, Cell(0, 0, 0) + U32(0));
  cells += Rec(0x00FD, Cell(0, 1, 0) + U32(1));
  cells += Rec(0x00FD, Cell(0, 2, 0) + U32(2));
  cells += Rec(0x0203, Cell(1, 0, 1) + F64(3.14159));
  cells += Rec(0x027E, Cell(1, 1, 0) + U32(RkInt(42)));
  // Setting bit 0 asks for division by 100, so 1234 reads as 12.34.
  cells += Rec(0x027E, Cell(1, 2, 0) + U32(RkInt(1234) | 1));
  // One record for three neighbouring cells: row, first column, a format and value pair per cell,
  // then the last column. The same kind of integer comes out as a date, a weight or a percentage
  // by cell format alone.
  cells += Rec(0x00BD, U16(2) + U16(0) + U16(2) + U32(RkInt(45366)) + U16(3) + U32(RkInt(1234)) +
                           U16(4) + U32(RkInt(1)) + U16(2));
  // The second byte tells a boolean (0) from an error code (1), so the next record's 07 reads as
  // #DIV/0!.
  cells += Rec(0x0205, Cell(3, 0, 0) + '\x01' + '\x00');
  cells += Rec(0x0205, Cell(3, 1, 0) + '\x07' + '\x01');
  cells += Rec(0x0006, Cell(3, 2, 1) + F64(2.0 / 3) + U16(0) + U32(0) + U16(0));
  // FF FF at the end of the eight-byte result marks it as not a number. A first byte of 0 means
  // the text is in the record that follows, so the next line must stay directly after this one; a
  // first byte of 1 means a boolean held in the third byte.
  cells += Rec(0x0006,
               Cell(4, 0, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + U16(0) + U32(0) + U16(0));
  cells += Rec(0x0207, Str16("from formula"));
  cells += Rec(0x0006, Cell(4, 1, 0) + std::string("\x01\0\x01\0\0\0\xFF\xFF", 8) + U16(0) +
                           U32(0) + U16(0));
  cells += Rec(0x0204, Cell(4, 2, 0) + Str16("label"));
  // Row 6 starts at its first column (1): no leading tab, an empty middle cell.
  cells += Rec(0x0208, U16(6) + U16(1) + U16(4) + std::string(10, '\0'));
  cells += Rec(0x0204, Cell(6, 1, 0) + Str16("x"));
  cells += Rec(0x0204, Cell(6, 3, 0) + Str16("z"));
  // A row holding only blanks is left out.
  cells += Rec(0x0204, Cell(7, 0, 0) + Str16("  "));
  std::string stream = Workbook(Globals(), {{"Data", cells}, {"Empty", ""}});
  auto text = ExtractText("book.xls", Xls(stream));
  ASSERT_TRUE(text) << text.error().message();
  // Row 5 has no records and gives no line, while the sheet without cells still gets its heading.
  EXPECT_EQ(*text,
            "[sheet: Data]\n"
            "Hello\tWorld!\tRich\n"
            "3.14\t42\t12.34\n"
            "3/15/2024\t1,234.0 kg\t100.00%\n"
            "TRUE\t#DIV/0!\t0.67\n"
            "from formula\tTRUE\tlabel\n"
            "x\t\tz\n"
            "\n\n"
            "[sheet: Empty]");
}

TEST(Xls, NumbersThatOverflowUnderTheirFormatReadAsNotANumber) {
  // Custom formats 164 to 167 on cell formats 0 to 3; each '%' scales the
  // cell a hundredfold, past the largest double for these values.
  const char* formats[] = {"0.00000000000000000%", "00E+0%%%", "#0E+0%", "0.0%"};
  std::string globals;
  for (uint16_t i = 0; i < 4; ++i) globals += Rec(0x041E, U16(164 + i) + Str16(formats[i]));
  for (uint16_t i = 0; i < 4; ++i)
    globals += Rec(0x00E0, U16(0) + U16(164 + i) + std::string(16, '\0'));
  std::string cells;
  // Column i uses cell format i, so each format string meets the same huge value once.
  for (uint16_t i = 0; i < 4; ++i) cells += Rec(0x0203, Cell(0, i, i) + F64(1e307));
  // A negative overflow keeps its sign in front of the marker.
  cells += Rec(0x0203, Cell(1, 0, 3) + F64(-1e307));
  cells += Rec(0x0203, Cell(1, 1, 3) + F64(0.25));
  // The smallest positive double checks the other end: scaling it must still give a plain zero.
  cells += Rec(0x0203, Cell(1, 2, 3) + F64(5e-324));
  auto text = ExtractText("book.xls", Xls(Workbook(globals, {{"Big", cells}})));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text,
            "[sheet: Big]\n"
            "#NUM!\t#NUM!\t#NUM!\t#NUM!\n"
            "-#NUM!\t25.0%\t0.0%");
}

TEST(Xls, Biff5TextIsInTheWorkbookCodePage) {
  // Excel 95: 8-bit strings in the code page, no shared strings, the "Book" stream.
  auto bof = [](uint16_t kind) {
    return Rec(0x0809, U16(0x0500) + U16(kind) + std::string(4, '\0'));
  };
  std::string sheet_name = "\xcb\xe8\xf1\xf2";  // "Лист" in Windows-1251
  std::string globals = bof(5) + Rec(0x0042, U16(1251));
  // Seven fixed bytes rather than Workbook's eight, because these names carry no flag byte. Here
  // the sheet starts at 18 + 4 + 7 + 4 + 4 = 37.
  size_t sheet_at = globals.size() + 4 + 7 + sheet_name.size() + Eof().size();
  globals += Rec(0x0085, U32(static_cast<uint32_t>(sheet_at)) + '\0' + '\0' +
                             static_cast<char>(sheet_name.size()) + sheet_name);
  // The text follows its count directly, so Str16, which inserts a flag byte, can't be used.
  std::string sheet = bof(0x10) + Rec(0x0204, Cell(0, 0, 0) + U16(6) + "\xef\xf0\xe8\xe2\xe5\xf2") +
                      Rec(0x0203, Cell(0, 1, 0) + F64(2.5)) + Eof();
  std::string stream = globals + Eof() + sheet;
  auto text = ExtractText("old.xls", MakeCompoundFile({{"Book", stream}}));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "[sheet: \u041b\u0438\u0441\u0442]\n\u043f\u0440\u0438\u0432\u0435\u0442\t2.5");
}

TEST(Xls, OneSheetWithOnlyBlanksGivesItsHeading) {
  std::string cells = Rec(0x0204, Cell(0, 0, 0) + Str16(" ")) + Rec(0x0201, Cell(1, 0, 0));
  auto text = ExtractText("book.xls", Xls(Workbook("", {{"Blank", cells}})));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "[sheet: Blank]");
}

TEST(Xls, ForgedColumnsAndIndexesAreIgnored) {
  std::string cells;
  // The row claims 60,000 columns, but the expected line stops at 256: "a" and 255 tabs. The text
  // at column 50,000 is dropped.
  cells += Rec(0x0208, U16(0) + U16(0) + U16(60000) + std::string(10, '\0'));
  cells += Rec(0x0204, Cell(0, 0, 0) + Str16("a"));
  cells += Rec(0x0204, Cell(0, 50000, 0) + Str16("far"));
  // Neither the cell format nor the shared string exists in this workbook, so row 1 leaves no line
  // at all.
  cells += Rec(0x00FD, Cell(1, 0, 999) + U32(123456));
  cells += Rec(0x0204, Cell(2, 0, 0) + U16(500) + '\0' + "short");  // count past the record
  auto text = ExtractText("book.xls", Xls(Workbook("", {{"S", cells}})));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "[sheet: S]\na" + std::string(255, '\t') + "\nshort");
}

TEST(Xls, Errors) {
  struct Case {
    const char* name;
    std::string data;
    std::string want;
    // Separates a workbook that was read but holds no text from one that could not be read.
    bool no_text_layer;
  } cases[] = {
      {"encrypted", Xls(Bof(5) + Rec(0x002F, U16(1)) + Eof()), "xls extract: workbook is encrypted",
       false},
      {"no workbook stream", MakeCompoundFile({{"Other", "x"}}), "xls extract: no Workbook stream",
       false},
      {"not BIFF", Xls("garbage"), "xls extract: workbook stream does not begin with BOF", false},
      {"no sheets", Xls(Bof(5) + Eof()), "no text layer: .xls has no readable text", true},
  };
  for (const Case& c : cases) {
    // The upper-case template extension also checks that the path is matched without regard to
    // case.
    auto text = ExtractText("book.XLT", c.data);
    ASSERT_FALSE(text) << c.name;
    EXPECT_THAT(text.error().message(), HasSubstr(c.want)) << c.name;
    EXPECT_EQ(IsNoTextLayer(text.error()), c.no_text_layer) << c.name;
  }
}

TEST(Xls, TruncatedStreamsNeverCrash) {
  std::string cells =
      Rec(0x0204, Cell(0, 0, 0) + Str16("kept")) + Rec(0x0203, Cell(1, 0, 0) + F64(1.5));
  std::string stream = Workbook(Globals(), {{"Data", cells}});
  // Steps of seven cut inside headers as well as data: n = 21 falls one byte into the record after
  // the 20-byte BOF.
  for (size_t n = 0; n < stream.size(); n += 7) {
    auto text = ExtractText("book.xls", Xls(stream.substr(0, n)));
    // An error is an equally valid outcome; if there is text, it must at least begin with a sheet
    // heading.
    if (text) {
      EXPECT_THAT(*text, ::testing::StartsWith("[sheet: ")) << n;
    }
  }
}

}  // namespace
}  // namespace engine::docparse
