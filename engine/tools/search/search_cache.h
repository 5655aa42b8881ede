// The content search's memory of recent results: a repeated search within
// 30 seconds is answered from here without searching again.
//
// One cache serves the whole process (DefaultSearchCache), shared by every
// grep tool however many registries are built. Stored outputs never change,
// so they are read without a lock once found. Expired entries are removed
// whenever a new one is stored; there is no limit on the number of entries.
#ifndef ENGINE_TOOLS_SEARCH_SEARCH_CACHE_H_
#define ENGINE_TOOLS_SEARCH_SEARCH_CACHE_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>

#include "engine/tools/search/search_output.h"

namespace engine::tools {

inline constexpr std::chrono::seconds kSearchCacheTTL{30};

struct SearchCacheKey {
  std::string path;     // the cleaned path
  std::string pattern;  // the file filter
  std::string regex;

  bool operator<(const SearchCacheKey& o) const {
    return std::tie(path, pattern, regex) < std::tie(o.path, o.pattern, o.regex);
  }
};

class SearchCache {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SearchCache(std::function<Clock::time_point()> now = Clock::now,
                       Clock::duration ttl = kSearchCacheTTL)
      : now_(std::move(now)), ttl_(ttl) {}

  // The output stored under `key` less than the TTL ago, or null.
  std::shared_ptr<const SearchFilesOutput> Lookup(const SearchCacheKey& key) const;
  // Drops every expired entry, then stores `output` with the current time.
  void Store(const SearchCacheKey& key, std::shared_ptr<const SearchFilesOutput> output);
  size_t Size() const;

 private:
  struct Entry {
    std::shared_ptr<const SearchFilesOutput> output;
    Clock::time_point created_at;
  };
  // The caller holds the write lock.
  void ClearExpiredSearchCache(Clock::time_point now);

  std::function<Clock::time_point()> now_;
  Clock::duration ttl_;
  mutable std::shared_mutex mu_;  // guards entries_
  std::map<SearchCacheKey, Entry> entries_;
};

// The process's one cache.
SearchCache& DefaultSearchCache();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCH_CACHE_H_
