// The RTF reader: a stripper that walks groups and control words, decodes
// \'hh bytes in the current code page and \uN characters (skipping the \ucN
// fallback after each), and drops destinations that hold no body text.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <vector>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/code_page.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

// Deeper nesting than this is no document any program writes.
constexpr size_t kMaxGroupDepth = 4096;

// Destinations whose content is not body text.
bool IsSkippedDestination(std::string_view word) {
  static const std::unordered_set<std::string_view> kSkipped = {"fonttbl",
                                                                "colortbl",
                                                                "stylesheet",
                                                                "info",
                                                                "pict",
                                                                "header",
                                                                "headerl",
                                                                "headerr",
                                                                "headerf",
                                                                "footer",
                                                                "footerl",
                                                                "footerr",
                                                                "footerf",
                                                                "listtable",
                                                                "listoverridetable",
                                                                "revtbl",
                                                                "rsidtbl",
                                                                "themedata",
                                                                "colorschememapping",
                                                                "datastore",
                                                                "latentstyles",
                                                                "xmlnstbl",
                                                                "filetbl",
                                                                "generator",
                                                                "fldinst",
                                                                "bkmkstart",
                                                                "bkmkend",
                                                                "datafield",
                                                                "objdata",
                                                                "objclass",
                                                                "objname",
                                                                "sp",
                                                                "sn",
                                                                "sv",
                                                                "mmathPr",
                                                                "pgdsctbl",
                                                                "xe",
                                                                "tc",
                                                                "template",
                                                                "userprops",
                                                                "docvar",
                                                                "passwordhash",
                                                                "nonshppict",
                                                                "wgrffmtfilter",
                                                                "pnseclvl",
                                                                "falt",
                                                                "panose",
                                                                "leveltext",
                                                                "levelnumbers",
                                                                "protusertbl",
                                                                "ftnsep",
                                                                "ftnsepc",
                                                                "aftnsep",
                                                                "aftnsepc",
                                                                "listpicture",
                                                                "defchp",
                                                                "defpap",
                                                                "operator",
                                                                "author",
                                                                "title",
                                                                "subject",
                                                                "keywords",
                                                                "comment",
                                                                "company",
                                                                "manager",
                                                                "category",
                                                                "doccomm",
                                                                "hlinkbase",
                                                                "private",
                                                                "shpinst"};
  return kSkipped.contains(word);
}

// Windows code page of an RTF font character set.
int CharsetCodePage(int charset) {
  switch (charset) {
    case 0:
      return 1252;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      return 0;  // symbol and unknown sets: the document's code page
  }
}

struct Group {
  int uc = 1;         // fallback characters after each \uN
  bool skip = false;  // content is not body text
  bool font_table = false;
  int code_page = 0;  // 0: the document's code page
};

class Stripper {
 public:
  explicit Stripper(std::string_view rtf) : rtf_(rtf) {}

  base::Status Run(size_t max_text) {
    groups_.push_back(Group{});
    while (pos_ < rtf_.size()) {
      char c = rtf_[pos_];
      if (c == '{') {
        ++pos_;
        Flush();
        if (groups_.size() >= kMaxGroupDepth) {
          return base::Fail(fmt::format("groups nested deeper than {}", kMaxGroupDepth),
                            base::ErrorKind::kParse);
        }
        groups_.push_back(groups_.back());
        skip_chars_ = 0;
      } else if (c == '}') {
        ++pos_;
        Flush();
        if (groups_.size() > 1) groups_.pop_back();
        skip_chars_ = 0;
      } else if (c == '\\') {
        ++pos_;
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        ++pos_;
        Byte(static_cast<unsigned char>(c));
      }
      if (out_.size() > max_text) {
        return base::Fail(fmt::format("text exceeds {} bytes", max_text),
                          base::ErrorKind::kTooLarge);
      }
    }
    Flush();
    return base::Ok();
  }

  std::string& text() { return out_; }

 private:
  Group& group() { return groups_.back(); }

  int CodePage() {
    int cp = group().code_page;
    return cp != 0 ? cp : doc_code_page_;
  }

  // A byte of text in the current code page.
  void Byte(unsigned char b) {
    if (skip_chars_ > 0) {
      --skip_chars_;
      return;
    }
    if (group().skip) return;
    // In a double-byte code page the byte after a lead byte is its trail
    // byte, even when it is plain ASCII.
    if (b < 0x80 && !want_trail_) {
      Flush();
      out_.push_back(static_cast<char>(b));
      return;
    }
    pending_.push_back(static_cast<char>(b));
    want_trail_ = !want_trail_ && CodePageDecoder::IsLeadByte(CodePage(), b);
  }

  void Flush() {
    want_trail_ = false;
    if (pending_.empty()) return;
    decoder_.Decode(CodePage(), pending_, out_);
    pending_.clear();
  }

  void Text(std::string_view s) {
    if (group().skip) return;
    Flush();
    out_.append(s);
  }

  void Unicode(long value) {
    Flush();
    auto unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
    if (group().skip) return;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate_ != 0) {
      base::text::AppendRune(out_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
    } else {
      base::text::AppendRune(out_, unit);
    }
    high_surrogate_ = 0;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  void ControlWord() {
    if (pos_ >= rtf_.size()) return;
    char c = rtf_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    size_t start = pos_;
    while (pos_ < rtf_.size() && IsLetter(rtf_[pos_]) && pos_ - start < 32) ++pos_;
    std::string_view word = rtf_.substr(start, pos_ - start);
    bool has_param = false;
    long param = 0;
    bool negative = false;
    if (pos_ < rtf_.size() && rtf_[pos_] == '-' && pos_ + 1 < rtf_.size() &&
        rtf_[pos_ + 1] >= '0' && rtf_[pos_ + 1] <= '9') {
      negative = true;
      ++pos_;
    }
    size_t digits = 0;
    while (pos_ < rtf_.size() && rtf_[pos_] >= '0' && rtf_[pos_] <= '9') {
      if (digits < 10) param = param * 10 + (rtf_[pos_] - '0');
      ++digits;
      ++pos_;
      has_param = true;
    }
    if (negative) param = -param;
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
    Word(word, has_param, param);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\'': {
        int hi = pos_ < rtf_.size() ? Hex(rtf_[pos_]) : -1;
        int lo = pos_ + 1 < rtf_.size() ? Hex(rtf_[pos_ + 1]) : -1;
        if (hi < 0 || lo < 0) return;
        pos_ += 2;
        Byte(static_cast<unsigned char>(hi * 16 + lo));
        return;
      }
      case '*':
        // An ignorable destination: nothing in it is body text.
        group().skip = true;
        return;
      case '\\':
      case '{':
      case '}':
        if (Consumed()) return;
        Text(std::string_view(&c, 1));
        return;
      case '~':
        if (Consumed()) return;
        Text("\u00A0");
        return;
      case '_':
        if (Consumed()) return;
        Text("-");
        return;
      case '\r':
      case '\n':
        if (Consumed()) return;
        Text("\n");
        return;
      case '\t':
        if (Consumed()) return;
        Text("\t");
        return;
      default:
        return;  // \- optional hyphen, \: index entry, and unknown symbols
    }
  }

  // True when the symbol is eaten as a \uN fallback character.
  bool Consumed() {
    if (skip_chars_ == 0) return false;
    --skip_chars_;
    return true;
  }

  void Word(std::string_view word, bool has_param, long param) {
    if (word == "bin") {
      // Binary data of `param` bytes follows.
      Flush();
      size_t n = has_param && param > 0 ? static_cast<size_t>(param) : 0;
      pos_ += std::min(n, rtf_.size() - pos_);
      return;
    }
    if (word == "u" && has_param) {
      Unicode(param);
      skip_chars_ = static_cast<size_t>(std::max(0, group().uc));
      return;
    }
    if (skip_chars_ > 0) {
      --skip_chars_;
      return;
    }
    if (word == "uc") {
      group().uc = has_param ? static_cast<int>(std::clamp(param, 0L, 16L)) : 1;
    } else if (word == "ansicpg") {
      if (has_param && param > 0) doc_code_page_ = static_cast<int>(param);
    } else if (word == "ansi") {
      doc_code_page_ = 1252;
    } else if (word == "mac") {
      doc_code_page_ = 10000;
    } else if (word == "pc") {
      doc_code_page_ = 437;
    } else if (word == "pca") {
      doc_code_page_ = 850;
    } else if (word == "fonttbl") {
      group().font_table = true;
      group().skip = true;
    } else if (word == "f") {
      Flush();
      if (group().font_table) {
        font_ = param;
      } else {
        auto it = font_code_pages_.find(param);
        group().code_page = it != font_code_pages_.end() ? it->second : 0;
      }
    } else if (word == "fcharset") {
      if (group().font_table) SetFontCodePage(CharsetCodePage(static_cast<int>(param)));
    } else if (word == "cpg") {
      if (group().font_table && param > 0) SetFontCodePage(static_cast<int>(param));
    } else if (IsSkippedDestination(word)) {
      group().skip = true;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page" ||
               word == "row" || word == "softline") {
      Text("\n");
    } else if (word == "cell" || word == "nestcell" || word == "tab") {
      Text("\t");
    } else if (word == "emdash") {
      Text("\u2014");
    } else if (word == "endash") {
      Text("\u2013");
    } else if (word == "bullet") {
      Text("\u2022");
    } else if (word == "lquote") {
      Text("\u2018");
    } else if (word == "rquote") {
      Text("\u2019");
    } else if (word == "ldblquote") {
      Text("\u201C");
    } else if (word == "rdblquote") {
      Text("\u201D");
    } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
      Text(" ");
    }
  }

  void SetFontCodePage(int code_page) {
    // Real font tables hold dozens of fonts; the bound keeps a forged one small.
    if (font_code_pages_.size() < 4096 || font_code_pages_.contains(font_)) {
      font_code_pages_[font_] = code_page;
    }
  }

  std::string_view rtf_;
  size_t pos_ = 0;
  std::vector<Group> groups_;
  std::string out_;
  std::string pending_;      // code-page bytes not yet decoded
  bool want_trail_ = false;  // pending_ ends in a double-byte lead byte
  CodePageDecoder decoder_;
  int doc_code_page_ = 1252;
  std::map<long, int> font_code_pages_;
  long font_ = 0;
  size_t skip_chars_ = 0;  // \uN fallback characters still to drop
  char32_t high_surrogate_ = 0;
};

}  // namespace

base::Result<std::string> ParseRTF(std::string_view data, Budget& budget) {
  Stripper stripper(data);
  RETURN_IF_ERROR(stripper.Run(budget.max_text()), "rtf");
  // Table rows end in a cell mark before the row mark: drop the blanks that
  // leaves at the end of each line.
  std::string& raw = stripper.text();
  std::string cleaned;
  cleaned.reserve(raw.size());
  for (size_t start = 0; start <= raw.size();) {
    size_t eol = raw.find('\n', start);
    std::string_view line = std::string_view(raw).substr(
        start, eol == std::string::npos ? std::string::npos : eol - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    cleaned.append(line);
    if (eol == std::string::npos) break;
    cleaned.push_back('\n');
    start = eol + 1;
  }
  std::string text(base::text::TrimSpace(cleaned));
  if (text.empty()) return base::Fail(NoText("rtf has no text"));
  return text;
}

}  // namespace engine::docparse::internal
