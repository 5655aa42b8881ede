#include "retrieval/retriever/bm25.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "retrieval/retriever/tokenizer.h"

namespace retrieval::retriever {
namespace {

constexpr double kK1 = 1.5;
constexpr double kB = 0.75;

}  // namespace

void SortScored(std::vector<Scored>& scored) {
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
}

void BM25Stats::Add(std::string_view text) {
  const uint32_t index = static_cast<uint32_t>(lengths_.size());
  // Scratch kept per thread: indexing a corpus tokenizes every text, and
  // building fresh strings and lists for each would dominate the time.
  thread_local std::vector<std::string> tokens;
  thread_local std::vector<std::string_view> sorted;
  const size_t n = TokenizeInto(text, tokens);
  // Equal tokens side by side: each run is one token with its count.
  sorted.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(n));
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    auto it = postings_.find(sorted[i]);
    if (it == postings_.end())
      it = postings_.emplace(std::string(sorted[i]), std::vector<Posting>{}).first;
    it->second.push_back({index, static_cast<uint32_t>(j - i)});
    i = j;
  }
  lengths_.push_back(static_cast<uint32_t>(n));
  total_tokens_ += n;
}

void BM25Stats::AddAll(const std::vector<std::string_view>& texts, unsigned threads) {
  if (threads <= 1 || texts.size() < 1024) {
    for (std::string_view t : texts) Add(t);
    return;
  }
  // Each thread indexes a consecutive range on its own; the ranges are then
  // appended in order, so every posting list stays in ascending text order.
  const uint32_t base = static_cast<uint32_t>(lengths_.size());
  std::vector<BM25Stats> parts(threads);
  const size_t step = (texts.size() + threads - 1) / threads;
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const size_t from = std::min(texts.size(), t * step);
        const size_t to = std::min(texts.size(), from + step);
        for (size_t i = from; i < to; ++i) parts[t].Add(texts[i]);
      });
    }
  }
  for (unsigned t = 0; t < threads; ++t) {
    const uint32_t offset = base + static_cast<uint32_t>(std::min(texts.size(), t * step));
    for (auto& [token, list] : parts[t].postings_) {
      std::vector<Posting>& into = postings_[token];
      into.reserve(into.size() + list.size());
      for (const Posting& p : list) into.push_back({p.index + offset, p.count});
    }
    lengths_.insert(lengths_.end(), parts[t].lengths_.begin(), parts[t].lengths_.end());
    total_tokens_ += parts[t].total_tokens_;
  }
}

double BM25Stats::avg_dl() const {
  if (lengths_.empty()) return 0;
  return static_cast<double>(total_tokens_) / static_cast<double>(lengths_.size());
}

std::vector<Scored> BM25Stats::Top(std::string_view query, size_t k) const {
  std::vector<Scored> out;
  const double avg = avg_dl();
  if (lengths_.empty() || k == 0 || avg == 0) return out;
  std::vector<std::string> tokens = Tokenize(query);
  if (tokens.empty()) return out;

  const double n = static_cast<double>(lengths_.size());
  // Scores are summed per text in query-token order, as a text-by-text
  // evaluation would.
  std::vector<double> scores(lengths_.size(), 0.0);
  std::vector<bool> seen(lengths_.size(), false);
  std::vector<uint32_t> touched;
  for (const std::string& token : tokens) {
    auto it = postings_.find(std::string_view(token));
    if (it == postings_.end()) continue;
    const double df = static_cast<double>(it->second.size());
    const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
    for (const Posting& p : it->second) {
      const double tf = p.count;
      const double dl = lengths_[p.index];
      const double term = idf * tf * (kK1 + 1) / (tf + kK1 * (1 - kB + kB * dl / avg));
      if (!seen[p.index]) {
        seen[p.index] = true;
        touched.push_back(p.index);
      }
      scores[p.index] += term;
    }
  }
  std::sort(touched.begin(), touched.end());
  out.reserve(touched.size());
  for (uint32_t index : touched) {
    double score = scores[index];
    if (score > 0) out.push_back({index, score});
  }
  SortScored(out);
  if (out.size() > k) out.resize(k);
  return out;
}

std::vector<storage::SearchResult> BM25Index::Search(std::string_view query, int64_t k) const {
  std::vector<storage::SearchResult> out;
  if (k <= 0) return out;
  for (const Scored& s : stats.Top(query, static_cast<size_t>(k))) {
    out.push_back({chunks[s.index], s.score});
  }
  return out;
}

BM25Index BuildBM25Index(std::vector<storage::Chunk> chunks) {
  BM25Index index;
  for (const storage::Chunk& c : chunks) index.stats.Add(c.text);
  index.chunks = std::move(chunks);
  return index;
}

}  // namespace retrieval::retriever
