#include "retrieval/retriever/tokenizer.h"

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

template <typename Sink>
void TokenizeText(std::string_view text, Sink& out) {
  size_t run_start = 0;
  bool in_run = false;
  for (size_t i = 0; i < text.size();) {
    // ASCII needs no decoding, and most text a corpus holds is ASCII.
    const auto byte = static_cast<unsigned char>(text[i]);
    bool word;
    size_t size = 1;
    if (byte < 0x80) {
      word = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
             (byte >= '0' && byte <= '9');
    } else {
      base::text::DecodedRune d = base::text::DecodeRune(text.substr(i));
      word = IsWordChar(d.rune);
      size = d.size;
    }
    // An invalid byte decodes as U+FFFD, a symbol, so it always separates.
    if (word && !in_run) {
      run_start = i;
      in_run = true;
    } else if (!word && in_run) {
      TokenizeRun(text.substr(run_start, i - run_start), out);
      in_run = false;
    }
    i += size;
  }
  if (in_run) TokenizeRun(text.substr(run_start), out);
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
