#include "base/json/writer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text/utf8.h"

namespace base::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

bool IsHtmlByte(unsigned char c) { return c == '<' || c == '>' || c == '&'; }

// Appends `s` as a string literal.
void AppendString(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && !(escape_html && IsHtmlByte(c))) {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          AppendUnicodeEscape(out, c);
      }
      start = ++i;
      continue;
    }
    text::DecodedRune d = text::DecodeRune(s.substr(i));
    if (d.rune == text::kRuneError && d.size == 1) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source.
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(s.substr(start, i - start));
      AppendUnicodeEscape(out, d.rune);
      i += d.size;
      start = i;
      continue;
    }
    i += d.size;
  }
  out.append(s.substr(start));
  out += '"';
}

class Writer {
 public:
  Writer(const WriteOptions& options, std::string& out) : options_(options), out_(out) {}

  void Write(const Value& v, int depth) {
    switch (v.type()) {
      case Type::kNull:
        out_ += "null";
        break;
      case Type::kBool:
        out_ += v.AsBool() ? "true" : "false";
        break;
      case Type::kNumber:
        out_ += v.NumberText();
        break;
      case Type::kString:
        AppendString(out_, v.AsString(), options_.escape_html);
        break;
      case Type::kArray:
        WriteArray(v.AsArray(), depth);
        break;
      case Type::kObject:
        WriteObject(v.AsObject(), depth);
        break;
      case Type::kRaw:
        WriteRaw(v.RawText(), depth);
        break;
    }
  }

 private:
  void Newline(int depth) {
    out_ += '\n';
    if (depth <= 0) return;
    out_.append(static_cast<size_t>(depth) * static_cast<size_t>(options_.indent), ' ');
  }
  bool indented() const { return options_.indent > 0; }

  void WriteArray(const Array& a, int depth) {
    if (a.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < a.size(); ++i) {
      if (i > 0) out_ += ',';
      if (indented()) Newline(depth + 1);
      Write(a[i], depth + 1);
    }
    if (indented()) Newline(depth);
    out_ += ']';
  }

  void WriteMember(const Object::Member& m, bool first, int depth) {
    if (!first) out_ += ',';
    if (indented()) Newline(depth + 1);
    AppendString(out_, m.first, options_.escape_html);
    out_ += indented() ? ": " : ":";
    Write(m.second, depth + 1);
  }

  void WriteObject(const Object& o, int depth) {
    if (o.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    if (options_.sort_keys) {
      std::vector<const Object::Member*> sorted;
      sorted.reserve(o.size());
      for (const Object::Member& m : o) sorted.push_back(&m);
      std::stable_sort(
          sorted.begin(), sorted.end(),
          [](const Object::Member* a, const Object::Member* b) { return a->first < b->first; });
      for (size_t i = 0; i < sorted.size(); ++i) WriteMember(*sorted[i], i == 0, depth);
    } else {
      bool first = true;
      for (const Object::Member& m : o) {
        WriteMember(m, first, depth);
        first = false;
      }
    }
    if (indented()) Newline(depth);
    out_ += '}';
  }

  // Raw text was checked to be one JSON value when it was made. It is written
  // token by token: white space dropped and indentation added as for any
  // other value; strings keep their escapes as written, with '<', '>', '&',
  // U+2028 and U+2029 escaped only when HTML escaping is on, and each invalid
  // UTF-8 byte written as \ufffd.
  void WriteRaw(std::string_view t, int depth) {
    bool need_indent = false;  // after '{' or '[': indent unless it closes at once
    size_t i = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      if (need_indent && c != '}' && c != ']') {
        need_indent = false;
        Newline(++depth);
      }
      switch (c) {
        case '"':
          i = RawString(t, i);
          continue;
        case '{':
        case '[':
          out_ += c;
          need_indent = indented();
          break;
        case ',':
          out_ += c;
          if (indented()) Newline(depth);
          break;
        case ':':
          out_ += indented() ? ": " : ":";
          break;
        case '}':
        case ']':
          if (need_indent) {
            need_indent = false;
          } else if (indented()) {
            Newline(--depth);
          }
          out_ += c;
          break;
        default:
          out_ += c;
      }
      ++i;
    }
  }

  // Copies the string literal opening at `t[i]`; returns the index after it.
  size_t RawString(std::string_view t, size_t i) {
    out_ += '"';
    ++i;
    while (i < t.size()) {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c == '"') {
        out_ += '"';
        return i + 1;
      }
      if (c == '\\') {
        out_.append(t.substr(i, 2));
        i += 2;
        continue;
      }
      if (c < 0x80) {
        if (options_.escape_html && IsHtmlByte(c)) {
          AppendUnicodeEscape(out_, c);
        } else {
          out_ += static_cast<char>(c);
        }
        ++i;
        continue;
      }
      text::DecodedRune d = text::DecodeRune(t.substr(i));
      if (d.rune == text::kRuneError && d.size == 1) {
        out_ += "\\ufffd";
      } else if (options_.escape_html && (d.rune == 0x2028 || d.rune == 0x2029)) {
        AppendUnicodeEscape(out_, d.rune);
      } else {
        out_.append(t.substr(i, d.size));
      }
      i += d.size;
    }
    return i;
  }

  const WriteOptions& options_;
  std::string& out_;
};

}  // namespace

std::string Write(const Value& value, const WriteOptions& options) {
  std::string out;
  Writer(options, out).Write(value, 0);
  if (options.trailing_newline) out += '\n';
  return out;
}

std::string Quote(std::string_view text, bool escape_html) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendString(out, text, escape_html);
  return out;
}

}  // namespace base::json
