// The legacy Word (97 and later) reader: the File Information Block names the
// piece table in the table stream; the pieces give the document's characters
// (8-bit or UTF-16) in the WordDocument stream. The main body comes first,
// then the footnotes, then the headers and footers.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/compound_file.h"
#include "engine/docparse/little_endian.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

constexpr uint16_t kWordIdent = 0xA5EC;
constexpr uint16_t kFirstWord97Fib = 0x00C1;
constexpr uint16_t kFlagEncrypted = 0x0100;
constexpr uint16_t kFlagTable1 = 0x0200;
constexpr size_t kClxPair = 33;  // fcClx/lcbClx in the FC/LCB pairs

// Windows-1252 at 0x80..0x9F, the mapping of "compressed" 8-bit pieces.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

base::Error DocError(std::string text) {
  return base::Error(std::move(text), base::ErrorKind::kParse);
}

struct Piece {
  uint32_t cp_begin;
  uint32_t cp_end;
  uint32_t fc;      // byte offset in the WordDocument stream
  bool compressed;  // 8-bit characters
};

struct Fib {
  uint16_t flags = 0;
  uint32_t ccp_text = 0, ccp_ftn = 0, ccp_hdd = 0;
  uint32_t fc_clx = 0, lcb_clx = 0;
};

base::Result<Fib> ReadFib(std::string_view doc) {
  auto ident = U16(doc, 0);
  if (!ident || *ident != kWordIdent) return base::Fail(DocError("not a Word document"));
  auto nfib = U16(doc, 2);
  Fib fib;
  fib.flags = U16(doc, 0x0A).value_or(0);
  if (!nfib || *nfib < kFirstWord97Fib) {
    return base::Fail(
        DocError(fmt::format("Word format version {} is older than Word 97", nfib.value_or(0))));
  }
  if (fib.flags & kFlagEncrypted) return base::Fail(DocError("document is encrypted"));
  size_t off = 0x20;
  auto csw = U16(doc, off);
  if (!csw) return base::Fail(DocError("file information block is cut short"));
  off += 2 + size_t{*csw} * 2;
  auto cslw = U16(doc, off);
  if (!cslw || *cslw < 11) return base::Fail(DocError("file information block is cut short"));
  size_t lw = off + 2;
  fib.ccp_text = U32(doc, lw + 3 * 4).value_or(0);
  fib.ccp_ftn = U32(doc, lw + 4 * 4).value_or(0);
  fib.ccp_hdd = U32(doc, lw + 5 * 4).value_or(0);
  off = lw + size_t{*cslw} * 4;
  auto pairs = U16(doc, off);
  if (!pairs || *pairs <= kClxPair)
    return base::Fail(DocError("file information block has no piece table"));
  auto fc = U32(doc, off + 2 + kClxPair * 8);
  auto lcb = U32(doc, off + 2 + kClxPair * 8 + 4);
  if (!fc || !lcb) return base::Fail(DocError("file information block is cut short"));
  fib.fc_clx = *fc;
  fib.lcb_clx = *lcb;
  return fib;
}

// The piece descriptors of the Clx: property runs (type 1) come first, then
// one piece table (type 2).
base::Result<std::vector<Piece>> ReadPieces(std::string_view table, const Fib& fib) {
  if (fib.fc_clx > table.size() || table.size() - fib.fc_clx < fib.lcb_clx) {
    return base::Fail(DocError("piece table lies outside the table stream"));
  }
  std::string_view clx = table.substr(fib.fc_clx, fib.lcb_clx);
  size_t pos = 0;
  while (pos < clx.size()) {
    uint8_t type = static_cast<uint8_t>(clx[pos]);
    if (type == 1) {
      auto cb = U16(clx, pos + 1);
      if (!cb) break;
      pos += 3 + *cb;
      continue;
    }
    if (type != 2) break;
    auto lcb = U32(clx, pos + 1);
    if (!lcb || *lcb < 4 || *lcb > clx.size() - std::min(clx.size(), pos + 5)) break;
    std::string_view plc = clx.substr(pos + 5, *lcb);
    size_t n = (plc.size() - 4) / 12;
    std::vector<Piece> pieces;
    pieces.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t begin = *U32(plc, i * 4);
      uint32_t end = *U32(plc, (i + 1) * 4);
      uint32_t fc_raw = *U32(plc, (n + 1) * 4 + i * 8 + 2);
      if (end <= begin) continue;
      bool compressed = (fc_raw & 0x40000000u) != 0;
      uint32_t fc = fc_raw & 0x3FFFFFFFu;
      pieces.push_back(Piece{begin, end, compressed ? fc / 2 : fc, compressed});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.cp_begin < b.cp_begin; });
    return pieces;
  }
  return base::Fail(DocError("no piece table"));
}

// Turns Word's characters into plain text: paragraph, line, page and column
// marks become line feeds, table cell marks tabs (a second mark in a row ends
// the row), field instructions are dropped and their results kept, and the
// other control characters disappear.
class Cleaner {
 public:
  explicit Cleaner(size_t max_bytes) : max_bytes_(max_bytes) {}

  void Add(char16_t u) {
    bool cell_mark = u == 0x07;
    if (u == 0x13) {
      fields_.push_back(true);
      ++instructions_;
    } else if (u == 0x14) {
      if (!fields_.empty() && fields_.back()) {
        fields_.back() = false;
        --instructions_;
      }
    } else if (u == 0x15) {
      if (!fields_.empty()) {
        if (fields_.back()) --instructions_;
        fields_.pop_back();
      }
    } else if (instructions_ == 0 && out_.size() < max_bytes_) {
      Emit(u);
    }
    last_was_cell_mark_ = cell_mark;
  }

  bool overflowed() const { return out_.size() >= max_bytes_; }
  std::string Take() { return std::move(out_); }

 private:
  void Emit(char16_t u) {
    if (high_ != 0) {
      char16_t high = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        base::text::AppendRune(
            out_, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
    }
    switch (u) {
      case 0x0D:
      case 0x0B:
      case 0x0C:
      case 0x0E:
        out_.push_back('\n');
        return;
      case 0x07:
        out_.push_back(last_was_cell_mark_ ? '\n' : '\t');
        return;
      case 0x09:
        out_.push_back('\t');
        return;
      case 0x1E:
        out_.push_back('-');
        return;
      case 0xA0:
        out_.push_back(' ');
        return;
      default:
        break;
    }
    if (u < 0x20 || u == 0x7F) return;
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return;
    base::text::AppendRune(out_, u);
  }

  size_t max_bytes_;
  std::string out_;
  std::vector<bool> fields_;  // open fields; true while in the instruction part
  size_t instructions_ = 0;   // open fields in their instruction part
  bool last_was_cell_mark_ = false;
  char16_t high_ = 0;
};

// The text of character positions [begin, end).
std::string StoryText(std::string_view doc, const std::vector<Piece>& pieces, uint64_t begin,
                      uint64_t end, size_t max_bytes) {
  Cleaner cleaner(max_bytes);
  // Each character takes at least one byte of the stream, so a real document
  // never has more; the bound keeps forged, overlapping pieces from looping
  // over the same bytes without end.
  uint64_t chars_left = doc.size();
  for (const Piece& p : pieces) {
    uint64_t b = std::max<uint64_t>(begin, p.cp_begin);
    uint64_t e = std::min<uint64_t>(end, p.cp_end);
    if (b >= e) continue;
    uint64_t width = p.compressed ? 1 : 2;
    uint64_t offset = p.fc + (b - p.cp_begin) * width;
    for (uint64_t cp = b; cp < e && !cleaner.overflowed() && chars_left > 0;
         ++cp, offset += width, --chars_left) {
      if (offset + width > doc.size()) break;  // a piece cut short: keep what exists
      char16_t u;
      if (p.compressed) {
        auto c = static_cast<unsigned char>(doc[offset]);
        u = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
      } else {
        u = static_cast<char16_t>(static_cast<unsigned char>(doc[offset]) |
                                  (static_cast<unsigned char>(doc[offset + 1]) << 8));
      }
      cleaner.Add(u);
    }
  }
  // Table rows end with a tab before their line feed; drop trailing blanks of each line.
  std::string text = cleaner.Take();
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start <= text.size()) {
    size_t eol = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(
        start, eol == std::string::npos ? std::string::npos : eol - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    out.append(line);
    if (eol == std::string::npos) break;
    out.push_back('\n');
    start = eol + 1;
  }
  return out;
}

}  // namespace

base::Result<std::string> ExtractWordDoc(std::string_view data, Budget& budget) {
  auto wrap = [](base::Error e) {
    return base::Fail(base::Error::Wrap("doc extract", std::move(e)));
  };
  auto cfb = CompoundFile::Open(data);
  if (!cfb) return wrap(std::move(cfb).error());
  auto doc = cfb->ReadStream("WordDocument", budget);
  if (!doc) return wrap(std::move(doc).error());
  if (!*doc) return wrap(DocError("no WordDocument stream"));
  auto fib = ReadFib(**doc);
  if (!fib) return wrap(std::move(fib).error());
  auto table = cfb->ReadStream((fib->flags & kFlagTable1) ? "1Table" : "0Table", budget);
  if (!table) return wrap(std::move(table).error());
  if (!*table) return wrap(DocError("no table stream"));
  auto pieces = ReadPieces(**table, *fib);
  if (!pieces) return wrap(std::move(pieces).error());

  uint64_t body_end = fib->ccp_text;
  uint64_t ftn_end = body_end + fib->ccp_ftn;
  uint64_t hdd_end = ftn_end + fib->ccp_hdd;
  size_t max = budget.max_text();
  std::string text = StoryText(**doc, *pieces, 0, body_end, max);
  if (text.size() >= max) return base::Fail(budget.TextTooLarge());
  std::string_view trimmed = base::text::TrimSpace(text);
  if (trimmed.empty()) {
    text = StoryText(**doc, *pieces, ftn_end, hdd_end, max);
    trimmed = base::text::TrimSpace(text);
  }
  if (trimmed.empty()) {
    text = StoryText(**doc, *pieces, body_end, ftn_end, max);
    trimmed = base::text::TrimSpace(text);
  }
  if (trimmed.empty()) return base::Fail(NoText(".doc has no readable text"));
  return std::string(trimmed);
}

}  // namespace engine::docparse::internal
