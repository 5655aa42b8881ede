/*
 * Keeps stored responses in memory and hands them back by id. The three Put methods build an
 * entry, total its code points and pass it to Insert, which draws the id, prunes expired entries,
 * links the new one and evicts from the front of the use order until both bounds hold. Get checks
 * expiry and moves what it finds to the back of that order. The map, the order list and the
 * running size change together under one mutex, which methods ending in Locked expect the caller
 * to hold.
 */
#include "engine/websearch/store.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "base/text/trim.h"

namespace engine::websearch {

// Walks the chain of causes, so a store error that was wrapped on its way up is still recognised.
// Kind and text must both match, which keeps another component's not-found error from passing as
// this one.
bool IsResponseNotFound(const base::Error& error) {
  for (const base::Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->kind() == base::ErrorKind::kNotFound && e->message() == kResponseNotFound) return true;
  }
  return false;
}

namespace {

base::Error NotFound() { return base::Error(kResponseNotFound, base::ErrorKind::kNotFound); }

}  // namespace

std::string NewResponseID(std::string_view kind, const base::crypto::RandomSource& random,
                          std::chrono::system_clock::time_point now) {
  std::string id = kind == kKindSearch ? "s_" : kind == kKindFetch ? "f_" : "r_";
  std::array<uint8_t, 6> bytes{};
  // The source is tested before it is called, and a failed draw falls back to the clock. That form
  // is a plain decimal count, so its length varies: 1234 ns under "fetch" gives "f_1234".
  if (random && random(bytes).has_value()) {
    for (uint8_t b : bytes) id += fmt::format("{:02x}", b);
  } else {
    id += std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
  }
  return id;
}

std::string Flatten(const std::vector<Result>& results) {
  std::string out;
  for (size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    if (i > 0) out += "\n\n";
    std::string_view title = base::text::TrimSpace(r.title);
    out += title.empty() ? HostLabel(r.url) : std::string(title);
    out += "\n";
    out += r.url;
    std::string_view snippet = base::text::TrimSpace(r.snippet);
    if (!snippet.empty()) {
      out += "\n\n";
      out += snippet;
    }
  }
  return out;
}

Store::Store(Options options) : options_(std::move(options)) {}

std::string Store::Put(std::string_view kind, std::vector<StoredQuery> queries) {
  auto entry = std::make_shared<Entry>();
  entry->kind = std::string(kind);
  for (StoredQuery& q : queries) {
    // Filled in before the count below, so that the entry's size covers generated text too.
    if (q.content.empty()) q.content = Flatten(q.results);
    entry->runes += static_cast<int64_t>(Utf8RuneCount(q.content));
  }
  entry->queries = std::move(queries);
  return Insert(std::move(entry));
}

std::string Store::PutFetch(std::vector<StoredURL> pages) {
  auto entry = std::make_shared<Entry>();
  entry->kind = kKindFetch;
  for (StoredURL& p : pages) {
    // Trimming comes before counting, because Insert and the eviction rely on runes matching what
    // is really held.
    p.content = std::string(base::text::TrimSpace(p.content));
    entry->runes += static_cast<int64_t>(Utf8RuneCount(p.content));
  }
  entry->urls = std::move(pages);
  return Insert(std::move(entry));
}

std::string Store::PutResearch(std::string claim, std::string text, std::vector<StoredURL> pages) {
  auto entry = std::make_shared<Entry>();
  entry->kind = kKindResearch;
  // The size starts with the text, and each kept page adds its own. The claim is not counted:
  // "evidence" with one page "text" gives 8 + 4 = 12.
  entry->runes = static_cast<int64_t>(Utf8RuneCount(text));
  StoredQuery q;
  q.query = std::move(claim);
  q.content = std::move(text);
  entry->queries.push_back(std::move(q));
  for (StoredURL& p : pages) {
    p.content = std::string(base::text::TrimSpace(p.content));
    if (p.content.empty()) continue;
    entry->runes += static_cast<int64_t>(Utf8RuneCount(p.content));
    entry->urls.push_back(std::move(p));
  }
  return Insert(std::move(entry));
}

std::string Store::Insert(std::shared_ptr<Entry> entry) {
  const auto now = options_.now();
  // The clock and the random source run before the lock is taken, so neither is called while other
  // threads wait on the store.
  entry->id = NewResponseID(entry->kind, options_.random, now);
  entry->created_at = now;
  // A copy, because entry is moved into the map below while the id is still needed.
  const std::string id = entry->id;
  std::lock_guard lock(mu_);
  // Expired entries go first, so they cannot push out live ones through the bounds.
  PruneExpiredLocked(now);
  // An id drawn twice replaces the older entry rather than leaking its size.
  if (entries_.contains(id)) DropLocked(id);
  used_runes_ += entry->runes;
  entries_[id] = std::move(entry);
  order_.push_back(id);
  // Evicts from the front while either bound is exceeded. With three entries of 1,500,000 code
  // points the total of 4,500,000 passes 4,000,000, so the oldest goes and 3,000,000 remain. The
  // loop stops at one entry, which lets a newcomer larger than the whole bound stay until the next
  // store.
  while ((entries_.size() > static_cast<size_t>(options_.max_entries) ||
          used_runes_ > options_.max_runes) &&
         order_.size() >= 2) {
    // The new entry is never evicted by its own storing.
    if (order_.front() == id) break;
    std::string oldest = order_.front();
    order_.pop_front();
    if (auto it = entries_.find(oldest); it != entries_.end()) {
      used_runes_ -= it->second->runes;
      entries_.erase(it);
    }
  }
  return id;
}

bool Store::ExpiredLocked(const Entry& entry, std::chrono::system_clock::time_point now) const {
  // The comparison is strict: an entry aged exactly max_age is still served, and one tick later it
  // is not.
  return options_.max_age.count() > 0 && now - entry.created_at > options_.max_age;
}

void Store::PruneExpiredLocked(std::chrono::system_clock::time_point now) {
  if (options_.max_age.count() <= 0) return;
  // Ids are collected first because DropLocked erases from the map, which would invalidate the
  // iterator of a loop still running over it.
  std::vector<std::string> expired;
  for (const auto& [id, entry] : entries_) {
    if (ExpiredLocked(*entry, now)) expired.push_back(id);
  }
  for (const std::string& id : expired) DropLocked(id);
}

// Removes the entry from the map, the order list and the size total; an unknown id changes
// nothing. The argument must not refer to the map's own key or a list element, since it is read
// again after the erase.
void Store::DropLocked(const std::string& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  used_runes_ -= it->second->runes;
  entries_.erase(it);
  if (auto pos = std::find(order_.begin(), order_.end(), id); pos != order_.end()) {
    order_.erase(pos);
  }
}

void Store::TouchLocked(const std::string& id) {
  if (auto pos = std::find(order_.begin(), order_.end(), id); pos != order_.end()) {
    order_.erase(pos);
  }
  order_.push_back(id);
}

base::Result<std::shared_ptr<const Entry>> Store::Get(std::string_view raw_id) {
  std::string id(base::text::TrimSpace(raw_id));
  if (id.empty()) return base::Fail(NotFound());
  const auto now = options_.now();
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return base::Fail(NotFound());
  if (ExpiredLocked(*it->second, now)) {
    DropLocked(id);
    return base::Fail(NotFound());
  }
  // Only the place in the use order changes. created_at stays, so reading protects an entry from
  // eviction but does not lengthen its life.
  TouchLocked(id);
  // The caller shares ownership, so the entry stays readable even if it is evicted right after the
  // lock is released.
  return it->second;
}

size_t Store::Len() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace engine::websearch
