#include "retrieval/retriever/tokenizer.h"

#include <array>
#include <cstdint>

#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace retrieval::retriever {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Token storage reused across texts: slot n is overwritten, not rebuilt.
struct StringSink {
  std::vector<std::string>& out;
  size_t n = 0;
  std::string& Next() {
    if (n == out.size()) out.emplace_back();
    return out[n++];
  }
  void Add(std::string_view token) { Next().assign(token); }
  void AddLowered(std::string_view token) {
    std::string& t = Next();
    t.assign(token);
    for (char& c : t) c = LowerAscii(c);
  }
};

struct ViewSink {
  TokenViews& views;
  void Add(std::string_view token) { views.tokens.push_back(token); }
  void AddLowered(std::string_view token) {
    bool upper = false;
    for (char c : token) upper = upper || (c >= 'A' && c <= 'Z');
    if (!upper) {
      views.tokens.push_back(token);
      return;
    }
    // Capacity was reserved for the whole text, so earlier views stay valid.
    const size_t from = views.lowered.size();
    for (char c : token) views.lowered.push_back(LowerAscii(c));
    views.tokens.emplace_back(views.lowered.data() + from, token.size());
  }
};

// Appends the tokens of one run of word characters.
template <typename Sink>
void TokenizeRun(std::string_view run, Sink& out) {
  bool ascii = true;
  for (char c : run) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.AddLowered(run);
    return;
  }
  struct Rune {
    size_t offset;
    size_t size;
    bool cjk;
  };
  thread_local std::vector<Rune> runes;
  runes.clear();
  for (size_t i = 0; i < run.size();) {
    base::text::DecodedRune d = base::text::DecodeRune(run.substr(i));
    runes.push_back({i, d.size, IsCJKRune(d.rune)});
    i += d.size;
  }
  for (size_t start = 0; start < runes.size();) {
    size_t end = start;
    while (end < runes.size() && runes[end].cjk == runes[start].cjk) ++end;
    if (!runes[start].cjk) {
      size_t from = runes[start].offset;
      size_t to = runes[end - 1].offset + runes[end - 1].size;
      if (to > from) out.AddLowered(run.substr(from, to - from));
    } else {
      for (size_t i = start; i < end; ++i) {
        out.Add(run.substr(runes[i].offset, runes[i].size));
        if (i + 1 < end) {
          out.Add(run.substr(runes[i].offset, runes[i].size + runes[i + 1].size));
        }
      }
    }
    start = end;
  }
}

// What an ASCII byte is to the tokenizer, as bits a run's bytes are or-ed
// into; bytes from 0x80 start a character that needs decoding.
enum ByteClass : uint8_t { kSeparator = 0, kLowerOrDigit = 1, kUpper = 2, kNonAscii = 4 };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80) {
      table[b] = kNonAscii;
    } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      table[b] = kLowerOrDigit;
    } else if (b >= 'A' && b <= 'Z') {
      table[b] = kUpper;
    } else {
      table[b] = kSeparator;
    }
  }
  return table;
}();

template <typename Sink>
void TokenizeText(std::string_view text, Sink& out) {
  // Most text a corpus holds is ASCII: a run of ASCII word bytes is one
  // token, passed on as it is unless it has upper-case letters, and found
  // by two tight loops (past the separators, then past the word). A run
  // with any other byte goes to TokenizeRun.
  const size_t n = text.size();
  size_t i = 0;
  auto cls = [&](size_t at) { return kByteClass[static_cast<unsigned char>(text[at])]; };
  // A word character starting at i (decoded when not ASCII): its size, or
  // 0 when it separates. An invalid byte decodes as U+FFFD, a symbol, so it
  // always separates.
  auto word_at = [&](size_t at) -> size_t {
    if (cls(at) != kNonAscii) return cls(at) != kSeparator ? 1 : 0;
    base::text::DecodedRune d = base::text::DecodeRune(text.substr(at));
    return IsWordChar(d.rune) ? d.size : 0;
  };
  while (i < n) {
    while (i < n && cls(i) == kSeparator) ++i;
    if (i == n) break;
    size_t size = word_at(i);
    if (size == 0) {
      i += base::text::DecodeRune(text.substr(i)).size;
      continue;
    }
    const size_t start = i;
    uint8_t seen = 0;  // the classes of the run's bytes, or-ed
    while (true) {
      uint8_t c = 0;
      while (i < n && ((c = cls(i)) == kLowerOrDigit || c == kUpper)) {
        seen |= c;
        ++i;
      }
      if (i == n || c == kSeparator) break;
      size = word_at(i);
      if (size == 0) break;
      seen |= kNonAscii;
      i += size;
    }
    std::string_view run = text.substr(start, i - start);
    if ((seen & kNonAscii) != 0) {
      TokenizeRun(run, out);
    } else if ((seen & kUpper) != 0) {
      out.AddLowered(run);
    } else {
      out.Add(run);
    }
  }
}

}  // namespace

bool IsWordChar(char32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  }
  if (base::text::IsPunct(r) || base::text::IsSymbol(r) || base::text::IsSpace(r)) return false;
  if (r <= 0xFF && base::text::IsControl(r)) return false;
  return true;
}

bool IsCJKRune(char32_t r) { return base::text::IsCJKScript(r); }

std::vector<std::string> Tokenize(std::string_view text) {
  std::vector<std::string> out;
  out.resize(TokenizeInto(text, out));
  return out;
}

size_t TokenizeInto(std::string_view text, std::vector<std::string>& tokens) {
  StringSink out{tokens};
  TokenizeText(text, out);
  return out.n;
}

void TokenizeViews(std::string_view text, TokenViews& views) {
  views.tokens.clear();
  views.lowered.clear();
  views.lowered.reserve(text.size());
  ViewSink out{views};
  TokenizeText(text, out);
}

}  // namespace retrieval::retriever
