// The legacy Excel (BIFF5 and BIFF8) reader over the workbook stream of the
// compound file: the globals give sheet names, shared strings (continued
// across CONTINUE records), number formats and cell formats; each sheet's
// records give labels, numbers (plain, RK and MulRk), booleans, errors and
// formula results, shown through their number formats.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/code_page.h"
#include "engine/docparse/compound_file.h"
#include "engine/docparse/little_endian.h"
#include "engine/docparse/number_format.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

enum : uint16_t {
  kBof = 0x0809,
  kEof = 0x000A,
  kFilePass = 0x002F,
  kCodePage = 0x0042,
  kDateMode = 0x0022,
  kFormat = 0x041E,
  kXf = 0x00E0,
  kBoundSheet = 0x0085,
  kSst = 0x00FC,
  kContinue = 0x003C,
  kLabelSst = 0x00FD,
  kLabel = 0x0204,
  kRString = 0x00D6,
  kNumber = 0x0203,
  kRk = 0x027E,
  kMulRk = 0x00BD,
  kBoolErr = 0x0205,
  kFormula = 0x0006,
  kString = 0x0207,
  kRow = 0x0208,
};

constexpr uint16_t kBiff8 = 0x0600;
// BIFF8 sheets have at most 256 columns; cells past that are forged.
constexpr uint32_t kMaxColumns = 256;
// What a stored cell costs beyond its text, for the memory bound.
constexpr size_t kCellOverhead = 48;

base::Error XlsError(std::string text) {
  return base::Error(std::move(text), base::ErrorKind::kParse);
}

// data is a view into the stream and is valid only as long as the stream is.
struct Record {
  uint16_t type;
  std::string_view data;
};

// Walks the records of a stream from a position.
class Records {
 public:
  Records(std::string_view stream, size_t pos) : stream_(stream), pos_(pos) {}
  // Gives nothing when no whole header is left. A length that runs past the stream is cut to what
  // exists, so a record can be shorter than its type calls for and its fields have to be checked.
  std::optional<Record> Next() {
    auto type = U16(stream_, pos_);
    auto len = U16(stream_, pos_ + 2);
    if (!type || !len) return std::nullopt;
    size_t start = pos_ + 4;
    size_t n = std::min<size_t>(*len, stream_.size() - start);
    pos_ = start + n;
    return Record{*type, stream_.substr(start, n)};
  }
  // The type of the next record when a whole header is there.
  std::optional<uint16_t> PeekType() const {
    if (!U16(stream_, pos_ + 2)) return std::nullopt;
    return U16(stream_, pos_);
  }
  // The data of the CONTINUE records that follow.
  void TakeContinues(std::vector<std::string_view>& parts) {
    // At the end of the stream the type is absent, which compares unequal and ends the loop.
    while (PeekType() == kContinue) {
      auto next = Next();
      if (!next) break;
      parts.push_back(next->data);
    }
  }

 private:
  std::string_view stream_;
  size_t pos_;
};

// The bytes of one record and its CONTINUE records, read as one stream. A
// BIFF8 string whose characters cross into the next record starts that
// record with a fresh flags byte (one or two bytes per character).
class Segments {
 public:
  explicit Segments(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  // Moves on to the next part by itself and passes over empty ones, so numbers built from it may
  // straddle two records. False once every part is used up.
  bool Byte(uint8_t& b) {
    while (part_ < parts_.size() && off_ >= parts_[part_].size()) NextPart();
    if (part_ >= parts_.size()) return false;
    b = static_cast<uint8_t>(parts_[part_][off_++]);
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t lo, hi;
    if (!Byte(lo) || !Byte(hi)) return false;
    v = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t lo, hi;
    if (!U16(lo) || !U16(hi)) return false;
    v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  // Moves by whole stretches, not single bytes, since n comes from the file and can be huge. With
  // parts of 5 and 10 bytes, skipping 8 from the start takes 5, then 3 of the next part.
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (part_ >= parts_.size()) return false;
      uint64_t left = parts_[part_].size() - off_;
      if (left == 0) {
        NextPart();
        continue;
      }
      uint64_t step = std::min(n, left);
      off_ += static_cast<size_t>(step);
      n -= step;
    }
    return true;
  }
  // True only while still standing at the end of a part, the moment at which a string has to look
  // for its new flags byte.
  bool AtPartEnd() const { return part_ < parts_.size() && off_ >= parts_[part_].size(); }
  // Looks through all remaining parts, so empty ones at the end do not count as data.
  bool Done() const {
    for (size_t p = part_; p < parts_.size(); ++p) {
      if ((p == part_ ? off_ : 0) < parts_[p].size()) return false;
    }
    return true;
  }
  void NextPart() {
    ++part_;
    off_ = 0;
  }

 private:
  std::vector<std::string_view> parts_;
  size_t part_ = 0;
  size_t off_ = 0;
};

// A BIFF8 string: character count (one or two bytes), flags, optional rich
// text and phonetic sizes, the characters, then the skipped extras.
bool ReadBiff8String(Segments& in, bool long_count, std::string& out) {
  // On false, out keeps the characters decoded so far. RecordString and the formula strings use
  // that partial text; ReadSst drops it.
  uint16_t cch = 0;
  if (long_count) {
    if (!in.U16(cch)) return false;
  } else {
    uint8_t c8;
    if (!in.Byte(c8)) return false;
    cch = c8;
  }
  uint8_t flags;
  if (!in.Byte(flags)) return false;
  uint16_t runs = 0;
  uint32_t ext = 0;
  // The sizes stand before the characters but the data they measure stands after them, so both are
  // kept for the final skip.
  if ((flags & 0x08) && !in.U16(runs)) return false;
  if ((flags & 0x04) && !in.U32(ext)) return false;
  bool wide = flags & 0x01;
  char16_t high = 0;  // a pending high surrogate
  for (uint32_t i = 0; i < cch; ++i) {
    // Has to be tested before the read: Byte would cross into the next part unasked and take the
    // flags byte for a character.
    if (in.AtPartEnd()) {
      // Characters continue in the next record after a new flags byte.
      in.NextPart();
      uint8_t cont;
      if (!in.Byte(cont)) return false;
      wide = cont & 0x01;
    }
    uint16_t unit;
    if (wide) {
      if (!in.U16(unit)) return false;
    } else {
      uint8_t b;
      if (!in.Byte(b)) return false;
      unit = b;
    }
    // For D83D DE00, 0x3D shifted left by 10 is 0xF400; adding 0x200 and 0x10000 gives U+1F600.
    if (high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
      base::text::AppendRune(
          out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
      continue;
    }
    // A high surrogate without its partner becomes U+FFFD, and the current unit is then handled on
    // its own.
    if (high != 0) base::text::AppendRune(out, 0xFFFD);
    high = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
    } else {
      base::text::AppendRune(out, unit);
    }
  }
  if (high != 0) base::text::AppendRune(out, 0xFFFD);
  return in.Skip(uint64_t{runs} * 4) && in.Skip(ext);
}

// Unpacks a number squeezed into 32 bits: bit 1 chooses between a signed 30-bit integer and the
// top 30 bits of a double, and bit 0 asks for a division by 100. For example 0xC0E7 has both bits
// set; shifted right by 2 it is 12345, which gives 123.45.
double RkValue(uint32_t rk) {
  double v;
  if (rk & 0x02) {
    // The cast to signed comes before the shift so that negative numbers keep their sign.
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    // The flag bits are cleared and the lower half is zero, so 0x3FF00000 becomes 1.0.
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  if (rk & 0x01) v /= 100;
  return v;
}

std::string ErrorText(uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    // An unlisted code still leaves a visible mark in the cell.
    default:
      return "#ERR!";
  }
}

struct Sheet {
  // Stream offset at which ReadSheet expects the sheet's BOF.
  uint32_t pos;
  uint8_t type;
  std::string name;
};

// A new row starts with first above last, an empty range, so that taking the minimum and maximum
// works for whichever record comes first.
struct Row {
  uint32_t first = kMaxColumns;  // from the ROW record, widened by the cells
  uint32_t last = 0;             // one past the last column
  std::map<uint16_t, std::string> cells;
};

// Turns a workbook stream into text. The globals must be read first, as they set the string
// layout, code page, date system, formats and shared strings that the cell records depend on. Each
// sheet is then collected into rows and printed before the next one is read, so the cells of only
// one sheet are held at a time.
class Workbook {
 public:
  Workbook(std::string_view stream, Budget& budget) : stream_(stream), budget_(budget) {}

  base::Result<std::string> Read() {
    RETURN_IF_ERROR(ReadGlobals());
    std::string out;
    for (const Sheet& sheet : sheets_) {
      if (sheet.type != 0 && sheet.type != 1) continue;  // charts and modules hold no cells
      std::map<uint32_t, Row> rows;
      // A sheet entry that does not lead to a BOF is passed over, so the other sheets are still
      // read.
      if (!ReadSheet(sheet.pos, rows)) continue;
      // Put cannot return an error, so it leaves a flag that has to be checked before the
      // incomplete rows are printed.
      if (overflowed_) return base::Fail(budget_.TextTooLarge());
      if (!out.empty()) out += "\n\n";
      out += fmt::format("[sheet: {}]\n", sheet.name);
      for (auto& [index, row] : rows) {
        std::string line;
        uint32_t col = row.first;
        for (auto& [c, text] : row.cells) {
          if (c < row.first || c >= row.last) continue;
          // One tab for each column advanced: in a row starting at column 1 with cells at 1 and 4,
          // the first adds none and the second three.
          line.append(c - col, '\t');
          col = c;
          line += text;
        }
        // Pads to the row's end: last 6 and col 4 add one tab, for column 5. The test also keeps
        // the unsigned subtraction from wrapping when a ROW record spans no columns.
        if (row.last > col + 1) line.append(row.last - col - 1, '\t');
        // Rows of nothing but blanks and tabs leave no line.
        if (line.find_first_not_of(" \t\r\n\v\f") == std::string::npos) continue;
        out += line;
        out += '\n';
        // The count kept by Put does not include the tabs added here, so the output needs its own
        // check.
        if (out.size() > budget_.max_text()) return base::Fail(budget_.TextTooLarge());
      }
      // The rows go away with this round, so the next sheet counts from zero.
      stored_ = 0;
    }
    std::string text(base::text::TrimSpace(out));
    // Each sheet that was read leaves at least its heading, so this means that none was.
    if (text.empty()) return base::Fail(NoText(".xls has no readable text"));
    return text;
  }

 private:
  std::string Decode8(std::string_view bytes) {
    std::string out;
    // 1200 stands for UTF-16, which cannot describe 8-bit strings, so 1252 takes its place.
    decoder_.Decode(code_page_ == 1200 ? 1252 : code_page_, bytes, out);
    return out;
  }

  // A string of one record: BIFF8 XLUnicodeString, or BIFF5 bytes in the code page.
  std::string RecordString(std::string_view data, size_t off, bool long_count) {
    if (biff8_) {
      // The offset is clamped because substr throws when it lies past the end; a short record thus
      // gives an empty string.
      Segments in({data.substr(std::min(off, data.size()))});
      std::string s;
      ReadBiff8String(in, long_count, s);
      return s;
    }
    size_t count_bytes = long_count ? 2 : 1;
    uint16_t n = long_count ? U16(data, off).value_or(0) : U8(data, off).value_or(0);
    size_t start = std::min(off + count_bytes, data.size());
    // A count larger than the record gives the bytes that are there.
    return Decode8(data.substr(start, n));
  }

  // Reads from the start of the stream to the first EOF. Order matters: the version decides how
  // strings are laid out, and a code page applies only to strings decoded after its record.
  base::Status ReadGlobals() {
    Records records(stream_, 0);
    auto bof = records.Next();
    if (!bof || bof->type != kBof)
      return base::Fail(XlsError("workbook stream does not begin with BOF"));
    uint16_t version = U16(bof->data, 0).value_or(0);
    biff8_ = version == kBiff8;
    if (!biff8_ && version != 0x0500) {
      return base::Fail(XlsError(fmt::format("unsupported BIFF version {:#06x}", version)));
    }
    while (auto rec = records.Next()) {
      switch (rec->type) {
        case kEof:
          return base::Ok();
        case kFilePass:
          return base::Fail(XlsError("workbook is encrypted"));
        case kCodePage:
          code_page_ = U16(rec->data, 0).value_or(1252);
          break;
        case kDateMode:
          date1904_ = U16(rec->data, 0).value_or(0) == 1;
          break;
        case kFormat: {
          uint16_t id = U16(rec->data, 0).value_or(0);
          // Spreadsheets allow 255 characters; a forged longer one would be
          // tokenized again for every cell it formats.
          formats_[id] =
              std::string(base::text::TruncateToBytes(RecordString(rec->data, 2, biff8_), 255));
          break;
        }
        case kXf:
          // Short records are pushed too, because cells name a format by its position in this
          // list.
          xf_formats_.push_back(U16(rec->data, 2).value_or(0));
          break;
        case kBoundSheet: {
          Sheet s;
          s.pos = U32(rec->data, 0).value_or(0);
          s.type = U8(rec->data, 5).value_or(0);
          s.name = RecordString(rec->data, 6, false);
          sheets_.push_back(std::move(s));
          break;
        }
        case kSst: {
          std::vector<std::string_view> parts{rec->data};
          // The parts stay separate, since a string that crosses from one to the next needs to see
          // the border.
          records.TakeContinues(parts);
          RETURN_IF_ERROR(ReadSst(std::move(parts)));
          break;
        }
        default:
          break;
      }
    }
    return base::Ok();  // no EOF: keep what the globals gave
  }

  base::Status ReadSst(std::vector<std::string_view> parts) {
    if (!biff8_) return base::Ok();
    Segments in(std::move(parts));
    uint32_t total, unique;
    if (!in.U32(total) || !in.U32(unique)) return base::Ok();
    // Runs to the end of the data. The two counts are only stepped over, so a wrong one neither
    // shortens the list nor reserves memory. A broken string ends the loop, and the indexes of
    // those before it still hold.
    while (!in.Done()) {
      std::string s;
      if (!ReadBiff8String(in, true, s)) break;
      // The overhead makes empty strings count as well: under a limit of 4800 the 101st empty one
      // fails.
      sst_chars_ += s.size() + kCellOverhead;
      if (sst_chars_ > budget_.max_text()) return base::Fail(budget_.TextTooLarge());
      sst_.push_back(std::move(s));
    }
    return base::Ok();
  }

  // Follows the cell's XF index to a format id, then to the workbook's own format or, if it has
  // none, the built-in one. An index past the list shows the number as General.
  std::string NumberText(uint16_t xf, double value) {
    std::string_view format = "General";
    if (xf < xf_formats_.size()) {
      uint16_t id = xf_formats_[xf];
      auto it = formats_.find(id);
      format = it != formats_.end() ? std::string_view(it->second) : BuiltinNumberFormat(id);
    }
    return FormatNumber(value, format, date1904_);
  }

  // All cell text is stored through here, which keeps the count in one place. Writing a cell twice
  // replaces its text but adds to the count again, so the count can run high but not low.
  void Put(std::map<uint32_t, Row>& rows, uint16_t r, uint16_t c, std::string text) {
    if (c >= kMaxColumns) return;
    // Tested before adding, so the cell that crosses the limit is still stored and the next one
    // raises the flag.
    if (stored_ > budget_.max_text()) {
      overflowed_ = true;
      return;
    }
    stored_ += text.size() + kCellOverhead;
    Row& row = rows[r];
    row.first = std::min<uint32_t>(row.first, c);
    row.last = std::max<uint32_t>(row.last, c + 1u);
    row.cells[c] = std::move(text);
  }

  // Reads the cells of the sheet whose BOF is at `pos`; false when there is none.
  bool ReadSheet(uint32_t pos, std::map<uint32_t, Row>& rows) {
    Records records(stream_, pos);
    auto bof = records.Next();
    if (!bof || bof->type != kBof) return false;
    // Counts the BOF just read. Nested substreams add one and take it off again, so only the
    // sheet's own EOF ends the loop.
    int depth = 1;
    std::optional<std::pair<uint16_t, uint16_t>> formula_string;  // cell awaiting a STRING record
    while (auto rec = records.Next()) {
      if (rec->type == kBof) {
        ++depth;  // an embedded chart's substream
        continue;
      }
      if (rec->type == kEof) {
        if (--depth == 0) break;
        continue;
      }
      // Keeps the records of an embedded chart out of the sheet's cells.
      if (depth != 1) continue;
      std::string_view d = rec->data;
      // Read before the type is known: these are row, column and format for cell records, but a
      // ROW record holds its first column in the second field and one past its last in the third.
      auto r = U16(d, 0);
      auto c = U16(d, 2);
      auto xf = U16(d, 4);
      switch (rec->type) {
        case kRow:
          if (r && c) {
            Row& row = rows[*r];
            uint16_t mac = U16(d, 4).value_or(0);
            row.first = std::min<uint32_t>(row.first, *c);
            row.last = std::max<uint32_t>(row.last, std::min<uint32_t>(mac, kMaxColumns));
          }
          break;
        case kLabelSst:
          if (r && c) {
            // A missing index becomes the largest value, which fails the range test and stores an
            // empty cell.
            uint32_t i = U32(d, 6).value_or(UINT32_MAX);
            Put(rows, *r, *c, i < sst_.size() ? sst_[i] : std::string());
          }
          break;
        case kLabel:
        case kRString:
          if (r && c) Put(rows, *r, *c, RecordString(d, 6, true));
          break;
        case kNumber:
          if (r && c && xf) {
            if (auto v = F64(d, 6)) Put(rows, *r, *c, NumberText(*xf, *v));
          }
          break;
        case kRk:
          if (r && c && xf) {
            if (auto rk = U32(d, 6)) Put(rows, *r, *c, NumberText(*xf, RkValue(*rk)));
          }
          break;
        case kMulRk:
          if (r && c && d.size() >= 6) {
            // Row and first column take four bytes, then come six bytes for each cell and two more
            // at the end: 24 bytes hold (24 - 6) / 6 = 3 cells.
            size_t n = (d.size() - 6) / 6;
            for (size_t k = 0; k < n; ++k) {
              uint16_t cell_xf = U16(d, 4 + k * 6).value_or(0);
              uint32_t rk = U32(d, 6 + k * 6).value_or(0);
              Put(rows, *r, static_cast<uint16_t>(*c + k), NumberText(cell_xf, RkValue(rk)));
            }
          }
          break;
        case kBoolErr:
          if (r && c) {
            uint8_t v = U8(d, 6).value_or(0);
            // Byte 7 tells whether byte 6 is an error code or a truth value.
            bool error = U8(d, 7).value_or(0) != 0;
            Put(rows, *r, *c, error ? ErrorText(v) : (v ? "TRUE" : "FALSE"));
          }
          break;
        case kFormula:
          // Ends the wait of an earlier formula whose STRING record did not come, so a later
          // string cannot land in its cell.
          formula_string.reset();
          if (r && c && xf && d.size() >= 14) {
            // 0xFFFF in the top two bytes of the result marks something other than a number: byte
            // 6 gives the kind and byte 8 the value. Kind 0 is a string that follows in its own
            // record; a kind above 2 stores nothing.
            if (U16(d, 12) == 0xFFFF) {
              uint8_t kind = U8(d, 6).value_or(0);
              uint8_t v = U8(d, 8).value_or(0);
              if (kind == 0)
                formula_string.emplace(*r, *c);
              else if (kind == 1)
                Put(rows, *r, *c, v ? "TRUE" : "FALSE");
              else if (kind == 2)
                Put(rows, *r, *c, ErrorText(v));
            } else if (auto v = F64(d, 6)) {
              Put(rows, *r, *c, NumberText(*xf, *v));
            }
          }
          break;
        case kString:
          // A STRING record that no formula is waiting for is ignored.
          if (formula_string) {
            std::vector<std::string_view> parts{d};
            records.TakeContinues(parts);
            std::string s;
            if (biff8_) {
              Segments in(std::move(parts));
              ReadBiff8String(in, true, s);
            } else {
              s = RecordString(d, 0, true);
            }
            Put(rows, formula_string->first, formula_string->second, std::move(s));
            formula_string.reset();
          }
          break;
        default:
          break;
      }
    }
    return true;
  }

  // The stream and the budget are referred to, not copied, and must outlive this object.
  std::string_view stream_;
  Budget& budget_;
  bool biff8_ = true;
  bool date1904_ = false;
  int code_page_ = 1252;
  CodePageDecoder decoder_;
  // Keyed by the id that XF records name; a later record with the same id replaces the earlier
  // one.
  std::map<uint16_t, std::string> formats_;
  std::vector<uint16_t> xf_formats_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> sst_;
  size_t sst_chars_ = 0;  // bytes held by sst_, with per-entry overhead
  size_t stored_ = 0;     // bytes held by the current sheet's cells
  bool overflowed_ = false;
};

}  // namespace

base::Result<std::string> ExtractXLS(std::string_view data, Budget& budget) {
  auto wrap = [](base::Error e) {
    return base::Fail(base::Error::Wrap("xls extract", std::move(e)));
  };
  auto cfb = CompoundFile::Open(data);
  if (!cfb) return wrap(std::move(cfb).error());
  auto stream = cfb->ReadStream("Workbook", budget);
  // Only an absent stream leads to the second name; a read error is kept for the check below.
  if (stream && !*stream) stream = cfb->ReadStream("Book", budget);
  if (!stream) return wrap(std::move(stream).error());
  if (!*stream) return wrap(XlsError("no Workbook stream"));
  Workbook workbook(**stream, budget);
  auto text = workbook.Read();
  // Missing text and excess size are passed on as they are; other failures, such as an encrypted
  // workbook, get the prefix.
  if (!text && !IsNoTextLayer(text.error()) && !text.error().Is(base::ErrorKind::kTooLarge)) {
    return wrap(std::move(text).error());
  }
  return text;
}

}  // namespace engine::docparse::internal
