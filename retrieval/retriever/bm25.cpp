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

void TopScored(std::vector<Scored>& scored, size_t limit) {
  auto better = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  if (scored.size() > limit) {
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(limit),
                      scored.end(), better);
    scored.resize(limit);
  } else {
    std::sort(scored.begin(), scored.end(), better);
  }
}

void BM25Stats::Add(std::string_view text) {
  const uint32_t index = static_cast<uint32_t>(lengths_.size());
  // Scratch kept per thread: indexing a corpus tokenizes every text.
  thread_local TokenViews views;
  TokenizeViews(text, views);
  for (std::string_view token : views.tokens) {
    auto it = ids_.find(token);
    if (it == ids_.end()) {
      it = ids_.emplace(std::string(token), static_cast<uint32_t>(postings_.size())).first;
      postings_.emplace_back();
    }
    std::vector<Posting>& list = postings_[it->second];
    // A text's postings are added together, so a repeated token of this
    // text finds its posting last in the list.
    if (!list.empty() && list.back().index == index) {
      ++list.back().count;
    } else {
      list.push_back({index, 1});
    }
  }
  const size_t n = views.tokens.size();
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
  parts.insert(parts.begin(), std::move(*this));
  *this = Concatenate(std::move(parts));
}

BM25Stats BM25Stats::Concatenate(std::vector<BM25Stats> parts) {
  BM25Stats out;
  if (parts.empty()) return out;
  if (parts.size() == 1) return std::move(parts.front());
  // Every list is sized once, to its final length.
  std::vector<size_t> sizes;
  for (const BM25Stats& part : parts) {
    for (const auto& [token, id] : part.ids_) {
      auto [it, inserted] = out.ids_.try_emplace(token, static_cast<uint32_t>(sizes.size()));
      if (inserted) sizes.push_back(0);
      sizes[it->second] += part.postings_[id].size();
    }
  }
  out.postings_.resize(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) out.postings_[i].reserve(sizes[i]);
  size_t texts = 0;
  for (const BM25Stats& part : parts) texts += part.lengths_.size();
  out.lengths_.reserve(texts);
  for (const BM25Stats& part : parts) out.AppendPostings(part);
  return out;
}

void BM25Stats::AppendPostings(const BM25Stats& other) {
  const uint32_t offset = static_cast<uint32_t>(lengths_.size());
  for (const auto& [token, id] : other.ids_) {
    auto it = ids_.find(token);
    if (it == ids_.end()) {
      it = ids_.emplace(token, static_cast<uint32_t>(postings_.size())).first;
      postings_.emplace_back();
    }
    std::vector<Posting>& into = postings_[it->second];
    for (const Posting& p : other.postings_[id]) into.push_back({p.index + offset, p.count});
  }
  lengths_.insert(lengths_.end(), other.lengths_.begin(), other.lengths_.end());
  total_tokens_ += other.total_tokens_;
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
  bool any = false;
  for (const std::string& token : tokens) {
    auto it = ids_.find(std::string_view(token));
    if (it == ids_.end()) continue;
    const std::vector<Posting>& list = postings_[it->second];
    const double df = static_cast<double>(list.size());
    const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
    for (const Posting& p : list) {
      const double tf = p.count;
      const double dl = lengths_[p.index];
      scores[p.index] += idf * tf * (kK1 + 1) / (tf + kK1 * (1 - kB + kB * dl / avg));
    }
    any = any || !list.empty();
  }
  if (!any) return out;
  for (uint32_t index = 0; index < scores.size(); ++index) {
    if (scores[index] > 0) out.push_back({index, scores[index]});
  }
  TopScored(out, k);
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
