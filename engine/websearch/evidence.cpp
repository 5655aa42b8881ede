#include "engine/websearch/evidence.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/crypto/sha256.h"
#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/websearch/types.h"

namespace engine::websearch {
namespace json = base::json;

namespace {

constexpr std::array<std::string_view, 60> kStopWords = {
    "the",    "and",     "for",    "with",  "that",  "this",  "from", "are",   "was",   "were",
    "has",    "have",    "had",    "into",  "its",   "their", "than", "then",  "when",  "which",
    "what",   "who",     "why",    "how",   "all",   "any",   "can",  "may",   "must",  "should",
    "would",  "could",   "will",   "shall", "does",  "did",   "done", "being", "been",  "these",
    "those",  "such",    "some",   "more",  "most",  "only",  "over", "under", "about", "after",
    "before", "between", "during", "other", "there", "where", "also", "but",   "you",   "your"};

bool IsStopWord(std::string_view w) {
  return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

bool IsCJK(char32_t r) {
  using base::text::Script;
  const Script script = base::text::ScriptOf(r);
  return script == Script::kHan || script == Script::kHiragana || script == Script::kKatakana;
}

bool IsWordRune(char32_t r) { return base::text::IsLetter(r) || base::text::IsDigit(r); }

bool IsSentenceEnd(char32_t r) {
  switch (r) {
    case U'!':
    case U'.':
    case U';':
    case U'?':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1B':
    case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

int Overlap(const std::vector<std::string>& terms, std::string_view lower) {
  int n = 0;
  for (const std::string& t : terms) {
    if (lower.find(t) != std::string_view::npos) ++n;
  }
  return n;
}

// The text's code points with the byte offset of each (and of the end).
struct Runes {
  std::vector<char32_t> runes;
  std::vector<size_t> offsets;  // one more than runes
};

Runes Decode(std::string_view text) {
  Runes out;
  size_t i = 0;
  while (i < text.size()) {
    base::text::DecodedRune r = base::text::DecodeRune(text.substr(i));
    out.runes.push_back(r.rune);
    out.offsets.push_back(i);
    i += r.size;
  }
  out.offsets.push_back(text.size());
  return out;
}

void AppendSentence(std::string_view text, const Runes& runes, size_t start, size_t end,
                    std::vector<ScoredSentence>& out) {
  while (start < end && base::text::IsSpace(runes.runes[start])) ++start;
  while (end > start && base::text::IsSpace(runes.runes[end - 1])) --end;
  if (end - start < static_cast<size_t>(kMinSentenceRunes)) return;
  std::string_view piece =
      text.substr(runes.offsets[start], runes.offsets[end] - runes.offsets[start]);
  if (IsNoiseLine(piece)) return;
  out.push_back(ScoredSentence{std::string(piece), static_cast<int64_t>(start),
                               static_cast<int64_t>(end), 0});
}

std::string PassageID(int rank, int n) { return fmt::format("p-{}-{}", rank, n); }

}  // namespace

json::Value ToJson(const ResearchPassage& p) {
  json::Value out = json::Value::MakeObject({{"passageId", p.passage_id},
                                             {"sourceRank", p.source_rank},
                                             {"url", p.url},
                                             {"text", p.text},
                                             {"origin", p.origin}});
  if (p.start != 0) out["start"] = p.start;
  if (p.end != 0) out["end"] = p.end;
  out["hash"] = p.hash;
  if (p.truncated) out["truncated"] = true;
  return out;
}

std::vector<std::string> ClaimTermsFrom(std::string_view text) {
  std::vector<std::string> terms;
  auto add = [&](std::string term) {
    if (std::find(terms.begin(), terms.end(), term) == terms.end())
      terms.push_back(std::move(term));
  };
  std::string word;
  size_t word_runes = 0;
  bool word_digits = true;
  std::vector<char32_t> cjk;
  auto end_word = [&] {
    if (word_runes > 0 && (word_digits || (word_runes >= 3 && !IsStopWord(word)))) add(word);
    word.clear();
    word_runes = 0;
    word_digits = true;
  };
  auto end_cjk = [&] {
    for (size_t i = 0; i + 1 < cjk.size(); ++i) {
      std::string pair;
      base::text::AppendRune(pair, cjk[i]);
      base::text::AppendRune(pair, cjk[i + 1]);
      add(std::move(pair));
    }
    cjk.clear();
  };
  const std::string lower = ToLowerSimple(text);
  std::string_view rest = lower;
  while (!rest.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(rest);
    rest.remove_prefix(r.size);
    if (IsCJK(r.rune)) {
      end_word();
      cjk.push_back(r.rune);
    } else if (IsWordRune(r.rune)) {
      end_cjk();
      base::text::AppendRune(word, r.rune);
      ++word_runes;
      word_digits = word_digits && base::text::IsDigit(r.rune);
    } else {
      end_word();
      end_cjk();
    }
  }
  end_word();
  end_cjk();
  return terms;
}

bool IsNoiseLine(std::string_view line) {
  std::string_view t = base::text::TrimSpace(line);
  if (t.empty()) return true;
  if (t.starts_with("```") || t.starts_with("---")) return true;
  if (t.size() >= 2 && t.front() == '|' && t.back() == '|') return false;
  return t.find_first_not_of("-|: ") == std::string_view::npos;
}

std::vector<ScoredSentence> SplitSentences(std::string_view text) {
  std::vector<ScoredSentence> out;
  const Runes runes = Decode(text);
  const size_t n = runes.runes.size();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    char32_t r = runes.runes[i];
    if (r == U'\n') {
      AppendSentence(text, runes, start, i, out);
      start = i + 1;
    } else if (IsSentenceEnd(r) && i + 1 < n &&
               (runes.runes[i + 1] == U' ' || runes.runes[i + 1] == U'\t')) {
      AppendSentence(text, runes, start, i + 1, out);
      start = i + 1;
    }
  }
  AppendSentence(text, runes, start, n, out);
  return out;
}

std::vector<ScoredSentence> RankSentences(const std::vector<ScoredSentence>& sentences,
                                          const std::vector<std::string>& claim_terms,
                                          std::string_view snippet) {
  const std::vector<std::string> snippet_terms = ClaimTermsFrom(snippet);
  std::vector<ScoredSentence> scored;
  for (const ScoredSentence& s : sentences) {
    const std::string lower = ToLowerSimple(s.text);
    int score = 10 * Overlap(claim_terms, lower) + Overlap(snippet_terms, lower);
    if (score == 0) continue;
    ScoredSentence copy = s;
    copy.score = score;
    scored.push_back(std::move(copy));
  }
  std::stable_sort(
      scored.begin(), scored.end(),
      [](const ScoredSentence& a, const ScoredSentence& b) { return a.score > b.score; });
  if (scored.size() > static_cast<size_t>(kPagePassagesPerSource)) {
    scored.resize(kPagePassagesPerSource);
  }
  return scored;
}

std::string HashText(std::string_view text) { return "sha256:" + base::crypto::Sha256Hex(text); }

std::vector<ResearchPassage> BuildPassages(const std::vector<EvidenceSource>& sources,
                                           const std::map<std::string, StoredURL>& fetched,
                                           std::string_view claim) {
  const std::vector<std::string> terms = ClaimTermsFrom(claim);
  std::vector<ResearchPassage> out;
  for (const EvidenceSource& source : sources) {
    auto it = fetched.find(source.url);
    if (it != fetched.end() && it->second.error.empty() &&
        !base::text::TrimSpace(it->second.content).empty()) {
      std::vector<ScoredSentence> ranked =
          RankSentences(SplitSentences(it->second.content), terms, source.snippet);
      int n = 0;
      for (ScoredSentence& s : ranked) {
        ResearchPassage p;
        p.passage_id = PassageID(source.rank, ++n);
        p.source_rank = source.rank;
        p.url = source.url;
        p.hash = HashText(s.text);
        p.text = std::move(s.text);
        p.origin = "page";
        p.start = s.start;
        p.end = s.end;
        out.push_back(std::move(p));
      }
    }
    if (!source.snippet.empty()) {
      ResearchPassage p;
      p.passage_id = PassageID(source.rank, 0);
      p.source_rank = source.rank;
      p.url = source.url;
      p.text = source.snippet;
      p.origin = "provider_summary";
      p.hash = HashText(source.snippet);
      out.push_back(std::move(p));
    }
  }
  return out;
}

BoundedPassages BoundPassages(std::vector<ResearchPassage> passages) {
  BoundedPassages out;
  int64_t total = 0;
  for (ResearchPassage& p : passages) {
    auto [cut, was_cut] = TruncateRunes(p.text, kPassageReplyRunes);
    const int64_t n = static_cast<int64_t>(base::text::RuneCount(cut));
    if (total + n + kPassageOverheadRunes > kPassageBudgetRunes) {
      out.truncated = true;
      continue;
    }
    if (was_cut) {
      p.text = cut + kPassageCut;
      p.truncated = true;
    }
    total += n + kPassageOverheadRunes;
    out.passages.push_back(std::move(p));
  }
  return out;
}

}  // namespace engine::websearch
