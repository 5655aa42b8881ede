#include "retrieval/retriever/bm25.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "retrieval/retriever/tokenizer.h"

namespace retrieval::retriever {
namespace {

constexpr double kK1 = 1.5;
constexpr double kB = 0.75;

double Idf(double n, size_t df) {
  const auto d = static_cast<double>(df);
  return std::log(1 + (n - d + 0.5) / (d + 0.5));
}

// One text's share of a token's score: `count` occurrences in a text of
// `length` tokens.
double Term(double idf, uint32_t count, uint32_t length, double avg) {
  const double tf = count;
  const double dl = length;
  return idf * tf * (kK1 + 1) / (tf + kK1 * (1 - kB + kB * dl / avg));
}

bool Better(const Scored& a, const Scored& b) {
  return a.score > b.score || (a.score == b.score && a.index < b.index);
}

// The `limit` best of the scores above 0, as TopScored would give them. A
// heap keeps the best so far (its top the worst of them), so a query whose
// tokens occur in most texts does not gather them all.
std::vector<Scored> Best(std::span<const double> scores, size_t limit) {
  std::vector<Scored> heap;
  if (limit == 0) return heap;
  for (uint32_t index = 0; index < scores.size(); ++index) {
    if (scores[index] <= 0) continue;
    const Scored s{index, scores[index]};
    if (heap.size() < limit) {
      heap.push_back(s);
      std::push_heap(heap.begin(), heap.end(), Better);
    } else if (Better(s, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), Better);
      heap.back() = s;
      std::push_heap(heap.begin(), heap.end(), Better);
    }
  }
  std::sort(heap.begin(), heap.end(), Better);
  return heap;
}

}  // namespace

void SortScored(std::vector<Scored>& scored) {
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
}

void TopScored(std::vector<Scored>& scored, size_t limit) {
  if (scored.size() > limit) {
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(limit),
                      scored.end(), Better);
    scored.resize(limit);
  } else {
    std::sort(scored.begin(), scored.end(), Better);
  }
}

BM25Stats::BM25Stats(size_t first_block) : first_block_(first_block) {}

void BM25Stats::Add(std::string_view text) {
  if (runs_.empty()) {
    runs_.push_back(
        {static_cast<uint32_t>(lengths_.size()), std::make_unique<Postings>(first_block_)});
  }
  // Scratch kept per thread: indexing a corpus tokenizes every text.
  thread_local TokenViews views;
  TokenizeViews(text, views);
  runs_.back().postings->AddText(views.tokens);
  const size_t n = views.tokens.size();
  lengths_.push_back(static_cast<uint32_t>(n));
  total_tokens_ += n;
}

void BM25Stats::AddAll(const std::vector<std::string_view>& texts, unsigned threads) {
  if (threads <= 1 || texts.size() < 1024) {
    for (std::string_view t : texts) Add(t);
    return;
  }
  // Each thread indexes a consecutive range on its own; the ranges become
  // runs in order.
  std::vector<BM25Stats> parts;
  for (unsigned t = 0; t < threads; ++t) parts.emplace_back(first_block_);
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
  parts.insert(parts.begin(), std::move(*this));
  *this = Concatenate(std::move(parts));
}

BM25Stats BM25Stats::Concatenate(std::vector<BM25Stats> parts) {
  if (parts.empty()) return BM25Stats();
  BM25Stats out(parts.front().first_block_);
  size_t texts = 0;
  for (const BM25Stats& part : parts) texts += part.lengths_.size();
  out.lengths_.reserve(texts);
  for (BM25Stats& part : parts) {
    const auto offset = static_cast<uint32_t>(out.lengths_.size());
    for (Run& run : part.runs_) {
      out.runs_.push_back({run.first + offset, std::move(run.postings)});
    }
    out.lengths_.insert(out.lengths_.end(), part.lengths_.begin(), part.lengths_.end());
    out.total_tokens_ += part.total_tokens_;
  }
  return out;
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
  // evaluation would. Every term is above 0 (idf and tf are), so a text
  // scores above 0 exactly when a query token occurs in it. The buffer is
  // kept per thread: a large corpus would otherwise page in a fresh one per
  // query.
  thread_local std::vector<double> scores;
  scores.assign(lengths_.size(), 0.0);
  std::vector<Postings::Reader> lists(runs_.size());
  bool any = false;
  for (const std::string& token : tokens) {
    size_t df = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
      lists[r] = runs_[r].postings->Find(token);
      df += lists[r].size();
    }
    if (df == 0) continue;
    any = true;
    const double idf = Idf(n, df);
    for (size_t r = 0; r < runs_.size(); ++r) {
      uint32_t text = 0, count = 0;
      while (lists[r].Next(text, count)) {
        const uint32_t index = runs_[r].first + text;
        scores[index] += Term(idf, count, lengths_[index], avg);
      }
    }
  }
  if (!any) return out;
  return Best(scores, k);
}

std::vector<Scored> BM25Stats::Top(std::string_view query, size_t k,
                                   std::span<const uint32_t> subset) const {
  std::vector<Scored> out;
  if (subset.empty() || k == 0) return out;
  uint64_t total = 0;
  for (uint32_t index : subset) total += lengths_[index];
  const double avg = static_cast<double>(total) / static_cast<double>(subset.size());
  if (avg == 0) return out;
  std::vector<std::string> tokens = Tokenize(query);
  if (tokens.empty()) return out;

  const double n = static_cast<double>(subset.size());
  std::vector<double> scores(subset.size(), 0.0);
  // A token's postings within the subset, as (position, count): its
  // document frequency there is their number. Postings and the subset both
  // ascend, so one merge finds them.
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  for (const std::string& token : tokens) {
    hits.clear();
    size_t at = 0;
    for (const Run& run : runs_) {
      if (run.first + run.postings->texts() <= subset[at]) continue;
      Postings::Reader list = run.postings->Find(token);
      uint32_t text = 0, count = 0;
      while (at < subset.size() && list.Next(text, count)) {
        const uint32_t index = run.first + text;
        while (at < subset.size() && subset[at] < index) ++at;
        if (at < subset.size() && subset[at] == index) {
          hits.emplace_back(static_cast<uint32_t>(at), count);
        }
      }
      if (at == subset.size()) break;
    }
    if (hits.empty()) continue;
    const double idf = Idf(n, hits.size());
    for (auto [position, count] : hits) {
      scores[position] += Term(idf, count, lengths_[subset[position]], avg);
    }
  }
  return Best(scores, k);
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
