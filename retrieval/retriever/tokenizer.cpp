#include "retrieval/retriever/tokenizer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool IsAscii(std::string_view text) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + i, 8);
    seen |= bytes;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

// The word bytes and the upper-case bytes of 64 ASCII bytes, as bit masks
// (bit i for byte i).
struct ByteMasks {
  uint64_t word = 0;
  uint64_t upper = 0;
};

#if defined(__SSE2__)
// Bytes of x from lo to hi: shifted so the range starts at the least signed
// byte, one signed comparison tells them (every byte is below 0x80).
uint64_t InRange(__m128i x, char lo, char hi) {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + (hi - lo + 1)));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, limit)));
}

ByteMasks Classify64(const char* p) {
  ByteMasks m;
  for (int part = 0; part < 4; ++part) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const uint64_t upper = InRange(x, 'A', 'Z');
    const uint64_t word = upper | InRange(x, 'a', 'z') | InRange(x, '0', '9');
    m.word |= word << (16 * part);
    m.upper |= upper << (16 * part);
  }
  return m;
}
#else
ByteMasks Classify64(const char* p) {
  ByteMasks m;
  for (int i = 0; i < 64; ++i) {
    const uint8_t c = kByteClass[static_cast<unsigned char>(p[i])];
    if (c != kSeparator) m.word |= uint64_t{1} << i;
    if (c == kUpper) m.upper |= uint64_t{1} << i;
  }
  return m;
}
#endif

// TokenizeText for a text that is all ASCII, whose tokens are the runs of
// letters and digits: the bytes are classified 64 at a time into bit masks,
// and each run is found with two bit scans instead of a test per byte.
template <typename Sink>
void TokenizeAsciiText(std::string_view text, Sink& out) {
  constexpr size_t kNone = std::string_view::npos;
  const size_t n = text.size();
  size_t open = kNone;      // start of a run that reached the end of a block
  bool open_upper = false;  // whether that run has upper-case letters so far
  for (size_t base = 0; base < n; base += 64) {
    ByteMasks m;
    if (n - base >= 64) {
      m = Classify64(text.data() + base);
    } else {
      // The tail, padded with separators.
      char tail[64] = {};
      std::memcpy(tail, text.data() + base, n - base);
      m = Classify64(tail);
    }
    uint64_t word = m.word;
    while (true) {
      size_t from = 0;  // the run's first bit in this block
      if (open == kNone) {
        if (word == 0) break;
        from = static_cast<size_t>(std::countr_zero(word));
        open = base + from;
        open_upper = false;
      }
      const uint64_t after = from == 0 ? ~uint64_t{0} : ~uint64_t{0} << from;
      const uint64_t ends = ~word & after;
      if (ends == 0) {
        open_upper = open_upper || (m.upper & after) != 0;
        break;
      }
      const auto end = static_cast<size_t>(std::countr_zero(ends));
      const uint64_t run = after & ((uint64_t{1} << end) - 1);
      const bool upper = open_upper || (m.upper & run) != 0;
      std::string_view token = text.substr(open, base + end - open);
      if (upper) {
        out.AddLowered(token);
      } else {
        out.Add(token);
      }
      open = kNone;
      word &= ~uint64_t{0} << end;
    }
  }
  if (open != kNone) {
    std::string_view token = text.substr(open);
    if (open_upper) {
      out.AddLowered(token);
    } else {
      out.Add(token);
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
  if (IsAscii(text)) {
    TokenizeAsciiText(text, out);
  } else {
    TokenizeText(text, out);
  }
}

}  // namespace retrieval::retriever
