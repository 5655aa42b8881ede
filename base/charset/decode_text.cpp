/*
 * Picks the encoding of a body and turns the body into UTF-8. DecodeText asks SniffEncoding for a
 * canonical encoding name, drops a byte-order mark that fits it and hands the rest to Convert,
 * which does three encodings itself and passes the others to internal::ConvertToUtf8. Whatever
 * label a header or a page gives goes through EncodingForLabel, so the later steps compare
 * canonical names only. An empty string means "no answer" throughout and sends SniffEncoding on to
 * its next source. Nothing is kept between calls.
 */
#include "base/charset/decode_text.h"

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "base/charset/convert.h"
#include "base/text/utf8.h"

namespace base::charset {
namespace {

// One row of the label table. The names in the second column are compared letter by letter in
// ForPrescan, Convert, SniffEncoding's callers and the converters, so a changed spelling here has
// to change there too.
struct Label {
  // Must be lower case and without outer spaces: EncodingForLabel lowers and trims its key, then
  // tests for plain equality.
  std::string_view label;
  std::string_view encoding;
};

// The label table of the Encoding standard.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Vertical tab is not in the set, unlike std::isspace in the C locale.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Touches A to Z only ('A' 65 + 32 = 'a' 97) and ignores the locale. Bytes from 0x80 up pass
// unchanged, so lowered text keeps its length and its offsets.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// The result is a view into the same bytes, so it lives no longer than the caller's buffer.
std::string_view TrimAsciiSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The charset of a meta content value ("text/html; charset=x"), by the
// standard's "extracting a character encoding from a meta element".
std::string CharsetFromContent(std::string_view content) {
  // The search runs on the lowered copy and the result is cut from the original; this works
  // because lowering never moves an offset.
  std::string lower = LowerAscii(content);
  size_t pos = 0;
  while (true) {
    size_t at = lower.find("charset", pos);
    if (at == std::string::npos) return "";
    size_t i = at + 7;
    while (i < lower.size() && IsAsciiSpace(lower[i])) ++i;
    if (i >= lower.size() || lower[i] != '=') {
      // A "charset" with no '=' after it is not the parameter, so the search resumes behind it: in
      // "charset charset=x" the match at 0 is passed over and the one at 8 is used.
      pos = at + 7;
      continue;
    }
    ++i;
    while (i < lower.size() && IsAsciiSpace(lower[i])) ++i;
    if (i >= lower.size()) return "";
    char q = lower[i];
    if (q == '"' || q == '\'') {
      // A quoted value needs its closing quote; without one there is no charset at all, rather
      // than the rest of the string.
      size_t end = lower.find(q, i + 1);
      if (end == std::string::npos) return "";
      return std::string(content.substr(i + 1, end - i - 1));
    }
    size_t end = i;
    while (end < lower.size() && !IsAsciiSpace(lower[end]) && lower[end] != ';') ++end;
    // For "text/html; charset=iso-8859-2" the word is found at 11, the '=' at 18, and the value
    // runs from 19 to 29. The label is returned as written, not yet looked up.
    return std::string(content.substr(i, end - i));
  }
}

// One attribute of the prescan; false when the tag ended.
bool NextAttribute(std::string_view s, size_t& i, std::string& name, std::string& value) {
  // Reads from s[i] and leaves i behind what it read. On false, i stands on the closing '>' or at
  // the end of s, and the caller steps over the '>'. A true return has consumed at least one
  // character, so loops over the attributes end. Name and value come back in lower case, which
  // lets the caller compare them with plain literals.
  name.clear();
  value.clear();
  while (i < s.size() && (IsAsciiSpace(s[i]) || s[i] == '/')) ++i;
  if (i >= s.size() || s[i] == '>') return false;
  while (i < s.size()) {
    char c = s[i];
    // A '=' in first place belongs to the name, so "=x=1" gives the name "=x" and the value "1".
    if (c == '=' && !name.empty()) break;
    if (IsAsciiSpace(c) || c == '/' || c == '>') break;
    name.push_back(Lower(c));
    ++i;
  }
  while (i < s.size() && IsAsciiSpace(s[i])) ++i;
  // An attribute without a value, as in "<meta foo charset=x>": i already stands on the next name,
  // and value stays empty.
  if (i >= s.size() || s[i] != '=') return true;
  ++i;
  while (i < s.size() && IsAsciiSpace(s[i])) ++i;
  if (i >= s.size()) return true;
  char q = s[i];
  // Inside quotes a '>' or a space is part of the value; only the same quote character, or the end
  // of s, finishes it.
  if (q == '"' || q == '\'') {
    ++i;
    while (i < s.size() && s[i] != q) value.push_back(Lower(s[i++]));
    if (i < s.size()) ++i;
    return true;
  }
  while (i < s.size() && !IsAsciiSpace(s[i]) && s[i] != '>') value.push_back(Lower(s[i++]));
  return true;
}

// The prescan found the tag by matching single ASCII bytes, which text in UTF-16 would not have
// matched, so a UTF-16 declaration cannot be true and UTF-8 is taken instead.
std::string ForPrescan(std::string encoding) {
  if (encoding == "UTF-16LE" || encoding == "UTF-16BE") return "UTF-8";
  if (encoding == "x-user-defined") return "windows-1252";
  return encoding;
}

// Only s is lowered, so prefix must be given in lower case. i must not exceed s.size(), since the
// subtraction is unsigned and would wrap.
bool StartsWithLower(std::string_view s, size_t i, std::string_view prefix) {
  if (s.size() - i < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    if (Lower(s[i + k]) != prefix[k]) return false;
  }
  return true;
}

// Expects a canonical name. The three encodings handled here are those ConvertToUtf8 does not
// take, and none of them can fail.
base::Result<std::string> Convert(std::string_view body, std::string_view encoding) {
  if (encoding == "UTF-8") {
    return base::text::ReplaceInvalidUtf8(body);
  }
  if (encoding == "replacement") {
    // The whole body, whatever its length, becomes a single U+FFFD; an empty body stays empty.
    return body.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  }
  if (encoding == "x-user-defined") {
    std::string out;
    out.reserve(body.size());
    // unsigned char matters: with a signed char the high bytes would be negative and pass the
    // ASCII test.
    for (unsigned char c : body) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        // Bytes 0x80 to 0xFF map to the private-use range U+F780 to U+F7FF, so each byte can be
        // recovered from the text.
        base::text::AppendRune(out, static_cast<char32_t>(0xF780 + c - 0x80));
      }
    }
    return out;
  }
  return internal::ConvertToUtf8(body, encoding);
}

}  // namespace

// Scans the table in order, as it is sorted by encoding and not by label. An empty label matches
// no row and gives "" like an unknown one, so a missing charset and a bogus one are treated alike
// by SniffEncoding.
std::string EncodingForLabel(std::string_view label) {
  std::string key = LowerAscii(TrimAsciiSpace(label));
  for (const Label& l : kLabels) {
    if (l.label == key) return std::string(l.encoding);
  }
  return "";
}

std::string CharsetParam(std::string_view content_type) {
  size_t semi = content_type.find(';');
  // Without a ';' there is only the media type and no parameter to look at.
  if (semi == std::string_view::npos) return "";
  std::string_view params = content_type.substr(semi + 1);
  while (!params.empty()) {
    size_t next = params.find(';');
    std::string_view p = TrimAsciiSpace(params.substr(0, next));
    // Moved on before the tests below, since both of their continue statements rely on it to reach
    // the next parameter and to end the loop.
    params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
    size_t eq = p.find('=');
    if (eq == std::string_view::npos) continue;
    if (LowerAscii(TrimAsciiSpace(p.substr(0, eq))) != "charset") continue;
    std::string_view v = TrimAsciiSpace(p.substr(eq + 1));
    // The length test keeps a lone quote, which is both front and back, from being cut to a
    // negative length.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The first charset parameter decides, even when its value is empty or unknown; later ones are
    // not read.
    return std::string(v);
  }
  return "";
}

// Walks the window tag by tag instead of searching for "<meta", so that a declaration inside a
// comment or a quoted attribute is not taken for a real one. Each branch moves i forward. The
// first <meta> with a usable encoding wins; one with an unknown label is passed over.
std::string PrescanMetaCharset(std::string_view body) {
  std::string_view s = body.substr(0, 1024);
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 4, "<!--") == 0) {
      // Starting at i + 2 lets the opening dashes also serve as the closing ones, so "<!-->" is a
      // complete comment.
      size_t end = s.find("-->", i + 2);
      if (end == std::string_view::npos) return "";
      i = end + 3;
      continue;
    }
    // The character after the name must be a space or '/', which keeps "<metadata" out; a bare
    // "<meta>" goes to the general tag branch.
    if (StartsWithLower(s, i, "<meta") && i + 5 < s.size() &&
        (IsAsciiSpace(s[i + 5]) || s[i + 5] == '/')) {
      i += 6;
      bool got_pragma = false;
      int need_pragma = 0;  // 0 unknown, 1 no, 2 yes
      std::string charset;
      std::string name, value;
      std::vector<std::string> seen;
      while (NextAttribute(s, i, name, value)) {
        if (name.empty()) continue;
        bool dup = false;
        for (const auto& n : seen) dup = dup || n == name;
        // The first attribute of a name counts and repeats are ignored.
        if (dup) continue;
        seen.push_back(name);
        if (name == "http-equiv") {
          if (value == "content-type") got_pragma = true;
        } else if (name == "content") {
          if (charset.empty()) {
            std::string c = CharsetFromContent(value);
            if (!c.empty()) {
              charset = EncodingForLabel(c);
              // An encoding found in content counts only together with http-equiv="content-type".
              // That attribute may come later in the tag, so the check waits until all attributes
              // are read.
              need_pragma = 2;
            }
          }
        } else if (name == "charset") {
          charset = EncodingForLabel(value);
          need_pragma = 1;
        }
      }
      if (i < s.size()) ++i;
      if (need_pragma == 0 || charset.empty()) continue;
      if (need_pragma == 2 && !got_pragma) continue;
      return ForPrescan(charset);
    }
    // Other start and end tags are read attribute by attribute for the sake of their quotes: in
    // <div title="<meta charset=koi8-r>"> the inner '>' must not end the tag, nor the inner <meta>
    // be seen.
    if (s[i] == '<' && i + 1 < s.size() &&
        ((s[i + 1] == '/' && i + 2 < s.size() &&
          std::isalpha(static_cast<unsigned char>(s[i + 2]))) ||
         std::isalpha(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && !IsAsciiSpace(s[i]) && s[i] != '>') ++i;
      std::string name, value;
      while (NextAttribute(s, i, name, value)) {
      }
      if (i < s.size()) ++i;
      continue;
    }
    // Reached by what the branches above left over, such as a doctype or a processing instruction;
    // these end at the next '>' with no regard to quotes.
    if (s.compare(i, 2, "<!") == 0 || s.compare(i, 2, "</") == 0 || s.compare(i, 2, "<?") == 0) {
      size_t end = s.find('>', i + 2);
      if (end == std::string_view::npos) return "";
      i = end + 1;
      continue;
    }
    ++i;
  }
  return "";
}

std::string SniffEncoding(std::string_view body, std::string_view content_type) {
  // A byte-order mark outranks even the Content-Type header, so it is tested first.
  if (body.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (body.starts_with("\xFE\xFF")) return "UTF-16BE";
  if (body.starts_with("\xFF\xFE")) return "UTF-16LE";
  std::string from_header = EncodingForLabel(CharsetParam(content_type));
  if (!from_header.empty()) return from_header;
  std::string from_meta = PrescanMetaCharset(body);
  if (!from_meta.empty()) return from_meta;
  std::string_view head = body.substr(0, 1024);
  bool non_ascii = false;
  // A window of ASCII alone gives UTF-8; bytes beyond the window are not looked at.
  for (unsigned char c : head) non_ascii = non_ascii || c >= 0x80;
  if (!non_ascii) return "UTF-8";
  // A multi-byte sequence cut by the window's end still counts as valid.
  size_t i = 0;
  while (i < head.size()) {
    base::text::DecodedRune r = base::text::DecodeRune(head.substr(i));
    // An error rune of size 1 marks a byte that does not decode, while a U+FFFD really present in
    // the text as EF BF BD is let through.
    if (r.rune == base::text::kRuneError && r.size == 1 &&
        !head.substr(i).starts_with("\xEF\xBF\xBD")) {
      // The bad spot is excused only if the window is full, the body goes on, fewer than 4 bytes
      // remain in the window and the sequence decodes once the body's next bytes are added. With
      // C3 at offset 1023 and A9 at 1024, one byte remains and the pair decodes with size 2, so
      // the answer is UTF-8.
      bool cut = head.size() == 1024 && body.size() > 1024 && head.size() - i < 4 &&
                 base::text::DecodeRune(body.substr(i, 4)).size > 1;
      return cut ? "UTF-8" : "windows-1252";
    }
    i += r.size;
  }
  return "UTF-8";
}

base::Result<std::string> DecodeText(std::string_view body, std::string_view content_type) {
  std::string encoding = SniffEncoding(body, content_type);
  std::string_view rest = body;
  // The mark is a signature and not text; left in, it would be decoded to U+FEFF at the start of
  // the result. FF FE 68 00 69 00 becomes 68 00 69 00 and then "hi".
  if (encoding == "UTF-8" && rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  if ((encoding == "UTF-16BE" && rest.starts_with("\xFE\xFF")) ||
      (encoding == "UTF-16LE" && rest.starts_with("\xFF\xFE"))) {
    rest.remove_prefix(2);
  }
  return Convert(rest, encoding);
}

}  // namespace base::charset
