#include "retrieval/retriever/tokenizer.h"

#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace retrieval::retriever {
namespace {

void LowerAscii(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Token storage reused across texts: slot n is overwritten, not rebuilt.
struct Sink {
  std::vector<std::string>& out;
  size_t n = 0;
  std::string& Next() {
    if (n == out.size()) out.emplace_back();
    return out[n++];
  }
  void Add(std::string_view token) { Next().assign(token); }
};

// Appends the tokens of one run of word characters.
void TokenizeRun(std::string_view run, Sink& out) {
  bool ascii = true;
  for (char c : run) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string& token = out.Next();
    token.assign(run);
    LowerAscii(token);
    return;
  }
  struct Rune {
    size_t offset;
    size_t size;
    bool cjk;
  };
  std::vector<Rune> runes;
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
      if (to > from) {
        std::string& token = out.Next();
        token.assign(run.substr(from, to - from));
        LowerAscii(token);
      }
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
  Sink out{tokens};
  size_t run_start = 0;
  bool in_run = false;
  for (size_t i = 0; i < text.size();) {
    base::text::DecodedRune d = base::text::DecodeRune(text.substr(i));
    bool word = IsWordChar(d.rune);
    // An invalid byte decodes as U+FFFD, a symbol, so it always separates.
    if (word && !in_run) {
      run_start = i;
      in_run = true;
    } else if (!word && in_run) {
      TokenizeRun(text.substr(run_start, i - run_start), out);
      in_run = false;
    }
    i += d.size;
  }
  if (in_run) TokenizeRun(text.substr(run_start), out);
  return out.n;
}

}  // namespace retrieval::retriever
