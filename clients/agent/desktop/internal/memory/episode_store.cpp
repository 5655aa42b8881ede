#include "clients/agent/desktop/internal/memory/episode_store.h"

#include <algorithm>
#include <optional>

#include "base/json/reader.h"
#include "base/log/log.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/memory/fts_index.h"
#include "clients/agent/desktop/internal/memory/scan_error.h"
#include "clients/agent/desktop/internal/memory/search_text.h"
#include "clients/agent/desktop/internal/memory/store_marks.h"

namespace desktop::memory {

using base::Context;
using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;
using base::sqlite::Connection;
using base::sqlite::Sql;
using base::sqlite::Statement;

namespace {

constexpr Sql kCreateEpisodesTable = R"sql(
CREATE TABLE IF NOT EXISTS episodes (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  title TEXT NOT NULL,
  event_type TEXT NOT NULL,
  content TEXT NOT NULL,
  metadata TEXT,
  privacy TEXT DEFAULT 'personal',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  access_count INTEGER DEFAULT 0,
  last_access DATETIME,
  expires_at DATETIME
))sql";

constexpr Sql kCreateEpisodesIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_episodes_session ON episodes(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_episodes_type ON episodes(event_type)",
    "CREATE INDEX IF NOT EXISTS idx_episodes_created ON episodes(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_episodes_expires ON episodes(expires_at)",
};

constexpr Sql kCreateEpisodesFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS episodes_fts USING fts5("
    "title, content, episode_id UNINDEXED)";

// The eleven columns in the order ReadEpisodeRow expects.
#define EPISODE_COLUMNS                                                           \
  "e.id, e.session_id, e.title, e.event_type, e.content, e.metadata, e.privacy, " \
  "e.created_at, e.access_count, e.last_access, e.expires_at"

constexpr Sql kSelectMatchingEpisodes =
    "SELECT " EPISODE_COLUMNS
    " FROM episodes_fts JOIN episodes e ON e.id = episodes_fts.episode_id"
    " WHERE episodes_fts MATCH ? ORDER BY episodes_fts.rank LIMIT ?";
constexpr Sql kSelectRecentEpisodes = "SELECT " EPISODE_COLUMNS
                                      " FROM episodes e WHERE (? = '' OR e.session_id = ?)"
                                      " AND (? = '' OR e.event_type = ?)"
                                      " ORDER BY e.created_at DESC LIMIT ?";
constexpr Sql kSelectAllEpisodes = "SELECT " EPISODE_COLUMNS " FROM episodes e ORDER BY e.rowid";
#undef EPISODE_COLUMNS

constexpr Sql kInsert =
    "INSERT INTO episodes (id, session_id, title, event_type, content, metadata, privacy,"
    " created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr Sql kInsertEpisodeFts =
    "INSERT INTO episodes_fts (title, content, episode_id) VALUES (?, ?, ?)";
constexpr Sql kDeleteStrayFts =
    "DELETE FROM episodes_fts WHERE episode_id IS NULL"
    " OR episode_id NOT IN (SELECT id FROM episodes)";
constexpr Sql kIndexUnindexedEpisodes =
    "INSERT INTO episodes_fts (title, content, episode_id)"
    " SELECT title, content, id FROM episodes"
    " WHERE id NOT IN (SELECT episode_id FROM episodes_fts WHERE episode_id IS NOT NULL)";
constexpr Sql kTouchEpisode =
    "UPDATE episodes SET access_count = access_count + 1, last_access = ? WHERE id = ?";
constexpr IndexedTables kEpisodeTables = {
    // Sealed contents with their full-text rows, for re-indexing on keying.
    .select_sealed =
        "SELECT t.rowid, e.content, t.content FROM episodes e"
        " JOIN episodes_fts t ON t.episode_id = e.id WHERE e.content LIKE 'enc:%'",
    .update_indexed = "UPDATE episodes_fts SET content = ? WHERE rowid = ?",
    .optimize_index = "INSERT INTO episodes_fts(episodes_fts) VALUES('optimize')",
    .purge_index =
        "DELETE FROM episodes_fts WHERE episode_id IN"
        " (SELECT id FROM episodes WHERE expires_at IS NOT NULL AND expires_at <= ?)",
    .purge_records = "DELETE FROM episodes WHERE expires_at IS NOT NULL AND expires_at <= ?",
    .delete_records = "DELETE FROM episodes",
    .delete_index = "DELETE FROM episodes_fts",
};

constexpr int kEpisodeSearchLimit = 5;
constexpr int kRecentEpisodesLimit = 10;

constexpr const char* kEpisodeColumnNames[] = {
    "id",      "session_id", "title",        "event_type",  "content",   "metadata",
    "privacy", "created_at", "access_count", "last_access", "expires_at"};

Status MigrateEpisodes(Connection& conn) {
  RETURN_IF_ERROR(conn.Exec(kCreateEpisodesTable), "schema");
  RETURN_IF_ERROR(AddColumnIfNotExists(conn, "episodes", "expires_at", "DATETIME"), "schema");
  for (Sql index : kCreateEpisodesIndexes) RETURN_IF_ERROR(conn.Exec(index), "schema");
  RETURN_IF_ERROR(conn.Exec(kCreateEpisodesFts), "schema");
  RETURN_IF_ERROR(CreateMarkTable(conn), "schema");
  // The passes read every episode; every write keeps what they mend or takes
  // the mark away, so a file marked mended has nothing for them.
  if (HasMark(conn, StoreMark::kMended)) return Ok();
  // Mends what an older writer's kill between Record's two inserts, or its
  // removal, left, or an index write that failed on its own: each episode
  // has one full-text row and each row its episode. A sealed content is
  // indexed as stored until keying the store turns it into digests. Mending
  // is no reason to refuse the file: a damaged one still opens, and its
  // reads say what is wrong; the mark then waits for an open that mends it
  // whole. In one transaction with the mark, so that no episode indexed
  // after the passes looked is covered by it unseen.
  Result<base::sqlite::Transaction> tx = conn.Begin();
  bool whole = tx.has_value();
  auto mend = [&conn, &whole](Sql sql) {
    Status mended = conn.Exec(sql);
    if (!mended) {
      base::log::Warnf("memory: mend episodes' full-text rows: {}", mended.error().message());
      whole = false;
    }
  };
  mend(kDeleteStrayFts);
  mend(kIndexUnindexedEpisodes);
  if (!whole) return Ok();
  Status marked = Ok();
  // The rows just made hold a sealed content as stored, in the clear.
  if (conn.Changes() > 0) marked = ClearMark(conn, StoreMark::kDigested);
  if (marked) marked = SetMark(conn, StoreMark::kMended);
  if (marked) marked = tx->Commit();
  if (!marked) base::log::Warnf("memory: mark episodes mended: {}", marked.error().message());
  return Ok();
}

Result<std::optional<Time>> ReadTime(const Statement& s, int column, bool nullable) {
  if (s.IsNull(column)) {
    if (nullable) return std::optional<Time>();
    return Fail(
        internal::ScanError(kEpisodeColumnNames, column, "converting NULL to time is unsupported"));
  }
  Result<Time> t = ParseStoredTime(s.Text(column));
  if (!t) return Fail(internal::ScanError(kEpisodeColumnNames, column, t.error().message()));
  return std::optional<Time>(*t);
}

// One row of the eleven columns, contents decrypted and metadata parsed; a
// value that cannot be converted (a NULL where text is required, a time of
// another form) is an error.
Result<Episode> ReadEpisodeRow(const Statement& s, const Crypto* crypto) {
  for (int column = 0; column <= 6; ++column) {
    if (s.IsNull(column)) {
      return Fail(internal::ScanError(kEpisodeColumnNames, column,
                                      "converting NULL to string is unsupported"));
    }
  }
  if (s.IsNull(8)) {
    return Fail(
        internal::ScanError(kEpisodeColumnNames, 8, "converting NULL to int64 is unsupported"));
  }
  Episode e;
  e.id = s.Text(0);
  e.session_id = s.Text(1);
  e.title = s.Text(2);
  e.event_type = s.Text(3);
  e.content = DecryptOrKeep(crypto, s.Text(4));
  std::string metadata = DecryptOrKeep(crypto, s.Text(5));
  e.privacy = s.Text(6);
  ASSIGN_OR_RETURN(e.created_at, ReadTime(s, 7, false));
  e.access_count = s.Int64(8);
  ASSIGN_OR_RETURN(e.last_access, ReadTime(s, 9, true));
  ASSIGN_OR_RETURN(e.expires_at, ReadTime(s, 10, true));
  if (!metadata.empty()) {
    // Text that is not a JSON object (null, a value that did not open)
    // leaves the metadata absent.
    Result<base::json::Value> parsed = base::json::Parse(metadata);
    if (parsed && parsed->is_object()) e.metadata = std::move(parsed->AsObject());
  }
  return e;
}

// Reads every row: expired episodes are skipped, then the privacy filter is
// applied. A statement failure is returned with `context` in front when one
// is given; an unreadable row fails the read as it is.
Result<std::vector<Episode>> ScanEpisodes(Statement& stmt, const Crypto* crypto, Time now,
                                          const std::vector<PrivacyLevel>& privacy,
                                          std::string_view context = {}) {
  std::vector<Episode> episodes;
  while (true) {
    Result<bool> row = stmt.Step();
    if (!row.has_value()) {
      if (context.empty()) return Fail(row.error());
      return Fail(Error::Wrap(context, row.error()));
    }
    if (!*row) break;
    ASSIGN_OR_RETURN(Episode e, ReadEpisodeRow(stmt, crypto));
    if (e.expires_at && *e.expires_at < now) continue;
    if (!privacy.empty() && std::find(privacy.begin(), privacy.end(), e.privacy) == privacy.end()) {
      continue;
    }
    episodes.push_back(std::move(e));
  }
  return episodes;
}

// Writes the episode's full-text row inside the savepoint "index_episode",
// which a failure leaves open for the caller to roll back to.
Status IndexEpisode(Connection& conn, const Crypto* crypto, const Episode& e,
                    const std::string& stored_content) {
  RETURN_IF_ERROR(conn.Exec("SAVEPOINT index_episode"));
  std::string index_text = e.content;
  if (crypto != nullptr && stored_content != e.content) {
    ASSIGN_OR_RETURN(std::string digests, DigestIndexText(conn, *crypto, e.content),
                     "index content");
    index_text = std::move(digests);
  }
  RETURN_IF_ERROR(conn.Run(kInsertEpisodeFts, e.title, index_text, e.id));
  // A content given already sealed is indexed as it is: the next keying
  // turns it into digests.
  if (StoredAsSealed(stored_content) && !LooksDigested(index_text)) {
    RETURN_IF_ERROR(ClearMark(conn, StoreMark::kDigested));
  }
  return conn.Exec("RELEASE index_episode");
}

}  // namespace

Result<std::unique_ptr<EpisodicStore>> NewEpisodicStore(const std::filesystem::path& path,
                                                        StoreOptions options) {
  return StoreOpener::Open<EpisodicStore>(path, std::move(options), MigrateEpisodes);
}

EpisodicStore::EpisodicStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options)
    : IndexedStore(std::move(db), std::move(options), kEpisodeTables) {}

Status EpisodicStore::Record(const Context& ctx, const Episode& episode) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const Time now = options_.now();
  Episode e = episode;
  if (e.id.empty()) {
    ASSIGN_OR_RETURN(e.id, base::uuid::NewV4(options_.random));
  }
  if (!e.created_at) e.created_at = now;
  if (e.privacy.empty()) e.privacy = kPrivacyPersonal;

  ASSIGN_OR_RETURN(std::string content, EncryptWith(use.crypto(), e.content), "encrypt content");
  ASSIGN_OR_RETURN(std::string metadata, EncryptWith(use.crypto(), MetadataText(e.metadata)),
                   "encrypt metadata");

  Connection& conn = use.conn();
  // One transaction, so that a kill never leaves the episode without its
  // full-text row.
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
  RETURN_IF_ERROR(
      conn.Run(kInsert, e.id, e.session_id, e.title, e.event_type, content, metadata, e.privacy,
               FormatStoredTime(*e.created_at),
               e.expires_at ? std::optional<std::string>(FormatStoredTime(*e.expires_at))
                            : std::nullopt),
      "insert episode");
  RETURN_IF_ERROR(use.Check());
  Status indexed = IndexEpisode(conn, use.crypto(), e, content);
  if (!indexed) {
    // The episode stays without a full-text row and is still found among
    // the newest; the next open gives it one. When SQLite has rolled the
    // whole transaction back, the episode goes too and the index error says
    // why.
    Status kept = conn.Exec("ROLLBACK TO index_episode");
    if (kept) kept = ClearMark(conn, StoreMark::kMended);
    if (!kept) return indexed;
  }
  RETURN_IF_ERROR(tx.Commit());
  return indexed;
}

Result<std::vector<Episode>> EpisodicStore::Search(const Context& ctx, std::string_view query,
                                                   int top_k) {
  return SearchWithOptions(ctx, query, EpisodeSearchOptions{.top_k = top_k, .privacy = {}});
}

Result<std::vector<Episode>> EpisodicStore::SearchWithOptions(const Context& ctx,
                                                              std::string_view query,
                                                              const EpisodeSearchOptions& options) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const std::vector<std::string> tokens = SplitTokens(query);
  const int limit = options.top_k > 0 ? options.top_k : kEpisodeSearchLimit;
  const Time now = options_.now();
  for (std::string_view op : {"AND", "OR"}) {
    if (tokens.empty() || (op == "OR" && tokens.size() < 2)) break;
    RETURN_IF_ERROR(use.Check());
    Result<std::string> fts_query = IndexQuery(use.conn(), use.crypto(), tokens, op);
    if (!fts_query) continue;
    Result<Statement> stmt = use.conn().Prepare(kSelectMatchingEpisodes);
    if (!stmt) continue;
    stmt->BindAll(*fts_query, limit);
    // A failed full-text stage is only a stage without result.
    Result<std::vector<Episode>> stage = ScanEpisodes(*stmt, use.crypto(), now, options.privacy);
    if (stage && !stage->empty()) return stage;
  }
  return RecentIn(use, "", "", limit, options.privacy);
}

Result<std::vector<Episode>> EpisodicStore::Recent(const Context& ctx, std::string_view session_id,
                                                   std::string_view event_type, int limit,
                                                   const std::vector<PrivacyLevel>& privacy) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return RecentIn(use, session_id, event_type, limit, privacy);
}

Result<std::vector<Episode>> EpisodicStore::RecentIn(const StoreUse& use,
                                                     std::string_view session_id,
                                                     std::string_view event_type, int limit,
                                                     const std::vector<PrivacyLevel>& privacy) {
  RETURN_IF_ERROR(use.Check());
  if (limit <= 0) limit = kRecentEpisodesLimit;
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(kSelectRecentEpisodes), "recent episodes");
  stmt.BindAll(session_id, session_id, event_type, event_type, limit);
  return ScanEpisodes(stmt, use.crypto(), options_.now(), privacy, "recent episodes");
}

Status EpisodicStore::Touch(const Context& ctx, const std::vector<std::string>& ids) {
  if (ids.empty()) return Ok();
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(kTouchEpisode));
  const std::string now = FormatStoredTime(options_.now());
  for (const std::string& id : ids) {
    RETURN_IF_ERROR(use.Check());
    stmt.Reset();
    stmt.BindAll(now, id);
    RETURN_IF_ERROR(stmt.Run());
  }
  return Ok();
}

Result<std::vector<Episode>> EpisodicStore::ExportAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(kSelectAllEpisodes));
  return ScanEpisodes(stmt, use.crypto(), options_.now(), {});
}

}  // namespace desktop::memory
