// Episodes of the user's chat sessions in one SQLite file ("episodes.db" in
// the memory folder): the table `episodes` and the FTS5 table `episodes_fts`,
// which holds the plain title of each episode and its content's words, or,
// when the content is sealed by the field cipher, keyed digests of those
// words (fts_index.h). Keying the store rewrites older rows into digest form.
//
// Episodes are written once by Record and afterwards only read, touched,
// purged after their expiry or deleted all together. Reads leave out expired
// episodes and decrypt content and metadata (a value that does not open is
// returned as stored). Unlike the fact store, a row that cannot be read fails
// the read.
//
// One store serves every thread: operations run one at a time on the file's
// single connection, under the memory engine's reader/writer lock.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_STORE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/episode.h"
#include "clients/agent/desktop/internal/memory/indexed_store.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

inline constexpr std::string_view kEpisodesFileName = "episodes.db";

// Close, SetCrypto (the cipher of contents and metadata), PurgeExpired and
// DeleteAll are IndexedStore's.
class EpisodicStore : public IndexedStore {
 public:
  // Stores a new episode (a new random id when it has none) and its
  // full-text row. An id already stored fails with "insert episode: ...".
  base::Status Record(const base::Context& ctx, const Episode& episode);
  // SearchWithOptions without a privacy filter.
  base::Result<std::vector<Episode>> Search(const base::Context& ctx, std::string_view query,
                                            int top_k);
  // Full-text search (all words, then any word); when that finds nothing,
  // the newest episodes instead.
  base::Result<std::vector<Episode>> SearchWithOptions(const base::Context& ctx,
                                                       std::string_view query,
                                                       const EpisodeSearchOptions& options);
  // The newest episodes, of one session and one event type when those are
  // not empty; at most `limit` rows (10 when 0 or less) are read before the
  // privacy filter.
  base::Result<std::vector<Episode>> Recent(const base::Context& ctx, std::string_view session_id,
                                            std::string_view event_type, int limit,
                                            const std::vector<PrivacyLevel>& privacy);
  // Counts one access of each episode in order; the first failure ends it.
  base::Status Touch(const base::Context& ctx, const std::vector<std::string>& ids);
  // Every unexpired episode in storage order, decrypted.
  base::Result<std::vector<Episode>> ExportAll(const base::Context& ctx);

 private:
  friend class StoreOpener;
  EpisodicStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options);

  base::Result<std::vector<Episode>> RecentIn(const StoreUse& use, std::string_view session_id,
                                              std::string_view event_type, int limit,
                                              const std::vector<PrivacyLevel>& privacy);
};

// Creates the folder, opens, checks and migrates the file.
base::Result<std::unique_ptr<EpisodicStore>> NewEpisodicStore(const std::filesystem::path& path,
                                                              StoreOptions options = {});

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_STORE_H_
