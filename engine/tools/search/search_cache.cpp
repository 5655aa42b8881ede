/*
 * Keeps finished search outputs in a map under a reader-writer lock: lookups share the lock and
 * change nothing, so an expired entry is a miss but stays in the map until a store, holding the
 * lock exclusively, sweeps it out.
 */
#include "engine/tools/search/search_cache.h"

#include <mutex>

namespace engine::tools {

std::shared_ptr<const SearchFilesOutput> SearchCache::Lookup(const SearchCacheKey& key) const {
  const Clock::time_point now = now_();
  std::shared_lock lock(mu_);
  auto it = entries_.find(key);
  // An entry whose age equals the TTL is already a miss.
  if (it == entries_.end() || now - it->second.created_at >= ttl_) return nullptr;
  return it->second.output;
}

void SearchCache::Store(const SearchCacheKey& key,
                        std::shared_ptr<const SearchFilesOutput> output) {
  const Clock::time_point now = now_();
  std::unique_lock lock(mu_);
  ClearExpiredSearchCache(now);
  entries_.insert_or_assign(key, Entry{std::move(output), now});
}

void SearchCache::ClearExpiredSearchCache(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.created_at > ttl_; });
}

size_t SearchCache::Size() const {
  std::shared_lock lock(mu_);
  return entries_.size();
}

SearchCache& DefaultSearchCache() {
  static SearchCache cache;
  return cache;
}

}  // namespace engine::tools
