// The Office Open XML workbook reader: shared strings, then every worksheet's
// cell values, one cell per line.
#include <charconv>
#include <optional>
#include <vector>

#include "base/text/trim.h"
#include "engine/docparse/readers.h"
#include "engine/docparse/text_writer.h"
#include "engine/docparse/xml_stream.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {
namespace {

// The shared strings, stored end to end so that a table of millions of tiny
// entries costs a few bytes per entry, not a std::string each.
class StringTable {
 public:
  size_t size() const { return ends_.size(); }
  // Entry i runs from the end of the one before it to its own end: "ab", "" and "c" give ends 2,
  // 2, 3, so entry 1 is empty. The index must be below size(), and the view holds only until the
  // table next changes.
  std::string_view Get(size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  // Extends the open entry, which size() does not count until EndEntry records where it stops.
  void Append(std::string_view text) { chars_.append(text); }
  void EndEntry() { ends_.push_back(chars_.size()); }
  void DropOpenEntry() { chars_.resize(ends_.empty() ? 0 : ends_.back()); }

 private:
  std::string chars_;
  std::vector<size_t> ends_;
};

// Gathers one entry per `si`, the text of all its `t` elements joined.
class SharedStrings : public XmlHandler {
 public:
  explicit SharedStrings(StringTable& table) : table_(table) {}

  void Start(std::string_view local, const char**) override {
    if (local == "si") {
      // Does nothing after a properly closed entry; if an `si` opens inside another, the outer
      // one's text is discarded so it can't leak into the new entry.
      table_.DropOpenEntry();
      in_si_ = true;
    } else if (local == "t" && in_si_) {
      in_t_ = true;
    }
  }
  void End(std::string_view local) override {
    if (local == "t") {
      in_t_ = false;
    } else if (local == "si" && in_si_) {
      table_.EndEntry();
      in_si_ = false;
    }
  }
  void Text(std::string_view text) override {
    if (in_t_) table_.Append(text);
  }

 private:
  StringTable& table_;
  bool in_si_ = false;
  bool in_t_ = false;
};

// Handles one worksheet: `c` sets the cell type, `v` or `t` collects a value and writes it on
// closing, and the end of `c` ends the line.
class SheetCells : public XmlHandler {
 public:
  SheetCells(const StringTable& table, TextWriter& out) : table_(table), out_(out) {}

  void Start(std::string_view local, const char** attrs) override {
    if (local == "c") {
      // Copied because expat's attribute strings last only for this call. A cell without the
      // attribute resets the type to empty, so an earlier "s" does not carry over.
      type_ = Attribute(attrs, "t");
    } else if (local == "v" || local == "t") {
      value_.clear();
      collecting_ = true;
    }
  }
  void End(std::string_view local) override {
    if (local == "v" || local == "t") {
      std::string_view value = value_;
      if (local == "v" && type_ == "s") {
        // An index that names no entry leaves the value as it was, so the raw digits are written
        // instead.
        if (auto entry = TableIndex(value)) value = table_.Get(*entry);
      }
      if (!value.empty()) {
        out_.Write(value);
        out_.Tab();
      }
      collecting_ = false;
    } else if (local == "c") {
      out_.LineBreak();
    }
  }
  void Text(std::string_view text) override {
    // Appends because expat may deliver one run of text in several pieces.
    if (collecting_) value_.append(text);
  }

 private:
  // A decimal integer (optionally signed) naming an entry of the table.
  std::optional<size_t> TableIndex(std::string_view s) const {
    // std::from_chars accepts a minus sign but not a plus.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole value must be a number: "7" passes, "7x" and "7.0" do not.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (n < 0 || static_cast<unsigned long long>(n) >= table_.size()) return std::nullopt;
    return static_cast<size_t>(n);
  }

  const StringTable& table_;
  TextWriter& out_;
  std::string type_;
  std::string value_;
  bool collecting_ = false;
};

}  // namespace

base::Result<std::string> ParseXLSX(const std::string& path, Budget& budget) {
  ASSIGN_OR_RETURN(std::string data, ReadWholeFile(path));
  return ParseXLSXBytes(data, budget);
}

base::Result<std::string> ParseXLSXBytes(std::string_view data, Budget& budget) {
  ASSIGN_OR_RETURN(auto archive, ZipArchive::Open(data), "xlsx open");

  StringTable table;
  // A workbook without this member is still read; its table is simply empty.
  if (auto index = archive.Find("xl/sharedStrings.xml")) {
    SharedStrings strings(table);
    base::Status st = ParseXmlMember(archive, *index, budget, strings);
    // A parse that broke off inside an `si` leaves text without an end mark, which must not stay
    // behind in the table.
    table.DropOpenEntry();
    // A table that cannot be read or decoded keeps the entries gathered so far.
    if (!st && st.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(st).error());
  }

  TextWriter out(budget.max_text());
  const auto& members = archive.members();
  // Sheets come out in the order the archive lists them.
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].name;
    // Accepts "xl/worksheets/sheet1.xml" but not "xl/worksheets/_rels/sheet1.xml.rels".
    if (!name.starts_with("xl/worksheets/sheet") || !name.ends_with(".xml")) continue;
    // A fresh handler per sheet, so a sheet that breaks off mid-cell leaves no state for the next.
    SheetCells cells(table, out);
    base::Status st = ParseXmlMember(archive, i, budget, cells);
    // Other failures keep the cells already written and move on to the next sheet.
    if (!st && st.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(st).error());
    out.LineBreak();
    if (out.overflowed()) return base::Fail(budget.TextTooLarge());
  }
  if (out.overflowed()) return base::Fail(budget.TextTooLarge());
  return std::string(base::text::TrimSpace(out.text()));
}

}  // namespace engine::docparse::internal
