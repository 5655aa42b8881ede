// Evidence passages of a source check: from every fetched page the three
// sentences sharing the most terms with the claim (with their code-point
// positions in the stored page text), and every source's provider snippet as
// a separate, marked passage; each with a stable id and a SHA-256 hash.
// Selection is by word overlap alone, so a sentence contradicting the claim
// ranks as high as one supporting it.
#ifndef ENGINE_WEBSEARCH_EVIDENCE_H_
#define ENGINE_WEBSEARCH_EVIDENCE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "engine/websearch/store.h"

namespace engine::websearch {

inline constexpr int64_t kMinSentenceRunes = 12;
inline constexpr int kPagePassagesPerSource = 3;
inline constexpr int64_t kPassageReplyRunes = 400;
inline constexpr int64_t kPassageBudgetRunes = 4000;
inline constexpr int64_t kPassageOverheadRunes = 40;
inline constexpr char kPassageCut[] = " \xE2\x80\xA6";  // " …"

struct ResearchPassage {
  std::string passage_id;  // "p-<rank>-<n>", n 1..3 for page text, 0 for the snippet
  int source_rank = 0;
  std::string url;
  std::string text;
  std::string origin;  // "page" or "provider_summary"
  int64_t start = 0;   // code points in the stored page text; end exclusive
  int64_t end = 0;
  std::string hash;  // "sha256:" + hex of the full text
  bool truncated = false;
};

// "passageId", "sourceRank", "url", "text", "origin", "start" and "end"
// when not 0, "hash", "truncated" when set.
base::json::Value ToJson(const ResearchPassage& passage);

// What buildPassages needs of one source.
struct EvidenceSource {
  int rank = 0;
  std::string url;
  std::string snippet;
};

struct ScoredSentence {
  std::string text;  // trimmed
  int64_t start = 0;
  int64_t end = 0;
  int score = 0;
};

// Passages source by source in rank order: page passages in score order
// (from the fetch result for the source's address, when it has text and no
// error), then the snippet passage.
std::vector<ResearchPassage> BuildPassages(const std::vector<EvidenceSource>& sources,
                                           const std::map<std::string, StoredURL>& fetched,
                                           std::string_view claim);

struct BoundedPassages {
  std::vector<ResearchPassage> passages;
  bool truncated = false;  // some passage was dropped (a cut alone does not count)
};
// Texts cut to 400 code points (" …" appended, truncated set); passages that
// would take the total past 4000 (each costing its code points plus 40) are
// dropped, later shorter ones may still fit.
BoundedPassages BoundPassages(std::vector<ResearchPassage> passages);

// Lower-cased terms in order of first occurrence: words of letters and
// digits (3 code points or more and no stop word, or digits only) and the
// overlapping pairs of each run of Han, Hiragana or Katakana.
std::vector<std::string> ClaimTermsFrom(std::string_view text);

// Sentences of at least 12 code points that are no noise lines, ended by a
// line feed, by one of . ! ? ; 。 ！ ？ ； followed by a blank or tab, or by
// the end of the text.
std::vector<ScoredSentence> SplitSentences(std::string_view text);

// Empty lines, code fences, "---" rules and lines made only of "-", "|",
// ":" and blanks (a table separator), unless the line is a row between bars.
bool IsNoiseLine(std::string_view line);

// Score = 10 per claim term + 1 per snippet term found in the lower-cased
// sentence; score 0 dropped; stable by score, page order among equals; 3 kept.
std::vector<ScoredSentence> RankSentences(const std::vector<ScoredSentence>& sentences,
                                          const std::vector<std::string>& claim_terms,
                                          std::string_view snippet);

// "sha256:" followed by the lower-case hex digest of the text.
std::string HashText(std::string_view text);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_EVIDENCE_H_
