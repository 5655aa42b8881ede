// The in-memory response store: the full text of every web search, fetched
// page and source check, kept under a short response id so that the model
// can read it back later in pages or as passages.
//
// Bounded by age (an hour), by count (64 entries) and by size (4,000,000
// code points); the least recently stored or read entry goes first. One lock
// guards the whole store; entries are immutable once stored and handed out
// as shared values, so callers read them without the lock.
#ifndef ENGINE_WEBSEARCH_STORE_H_
#define ENGINE_WEBSEARCH_STORE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/crypto/random.h"
#include "base/error/error.h"
#include "engine/websearch/types.h"

namespace engine::websearch {

inline constexpr char kKindSearch[] = "search";
inline constexpr char kKindFetch[] = "fetch";
inline constexpr char kKindResearch[] = "research";

// One stored query: for a search its text, for a source check the claim.
struct StoredQuery {
  std::string query;
  std::string provider;
  std::string error;
  std::vector<Result> results;
  std::string content;  // the paged text
};

// One fetched page.
struct StoredURL {
  std::string url;
  std::string title;
  std::string mime_type;
  std::string via;
  int status = 0;
  std::string error;
  std::string content;
};

struct Entry {
  std::string id;
  std::string kind;  // "search", "fetch" or "research"
  std::chrono::system_clock::time_point created_at;
  std::vector<StoredQuery> queries;
  std::vector<StoredURL> urls;
  int64_t runes = 0;  // code points of all stored contents
};

// The one error of the store, for an empty, unknown, evicted or expired id.
// Callers test for it with IsResponseNotFound, never by the text.
inline constexpr char kResponseNotFound[] = "response not found";
bool IsResponseNotFound(const base::Error& error);

class Store {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    std::chrono::nanoseconds max_age = std::chrono::hours(1);  // 0 or less: no expiry
    int max_entries = 64;
    int64_t max_runes = 4'000'000;
    Clock now = [] { return std::chrono::system_clock::now(); };
    base::crypto::RandomSource random = base::crypto::SystemRandom;
  };

  Store() : Store(Options{}) {}
  explicit Store(Options options);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Stores search queries under `kind`; a query without content gets the
  // text of Flatten. Returns the new id.
  std::string Put(std::string_view kind, std::vector<StoredQuery> queries);
  // Stores fetched pages (contents trimmed; every page kept, also one
  // without text) under "fetch".
  std::string PutFetch(std::vector<StoredURL> pages);
  // Stores a source check under "research": the claim with its text, and
  // the pages whose trimmed content is not empty.
  std::string PutResearch(std::string claim, std::string text, std::vector<StoredURL> pages);

  // The entry under the trimmed id; a successful read makes it the most
  // recently used. An expired entry is removed here.
  base::Result<std::shared_ptr<const Entry>> Get(std::string_view id);
  // Entries held, expired ones not yet removed included.
  size_t Len() const;

 private:
  std::string Insert(std::shared_ptr<Entry> entry);
  bool ExpiredLocked(const Entry& entry, std::chrono::system_clock::time_point now) const;
  void PruneExpiredLocked(std::chrono::system_clock::time_point now);
  void DropLocked(const std::string& id);
  void TouchLocked(const std::string& id);

  const Options options_;
  mutable std::mutex mu_;  // guards entries_, order_ and used_runes_
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
  // Least recently used first; most recently stored or read last.
  std::list<std::string> order_;
  int64_t used_runes_ = 0;
};

// "s_" for "search", "f_" for "fetch", "r_" for any other kind, then six
// random bytes as twelve lower-case hex digits (the Unix time in nanoseconds
// when the random source fails).
std::string NewResponseID(std::string_view kind, const base::crypto::RandomSource& random,
                          std::chrono::system_clock::time_point now);

// The paged text of a search query: per result (blank line between) the
// title or the address's host, a line feed, the address and, when there is
// one, a blank line and the snippet.
std::string Flatten(const std::vector<Result>& results);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_STORE_H_
