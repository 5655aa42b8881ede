#include "clients/agent/desktop/internal/memory/fact_store.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/sqlite/error.h"
#include "base/text/ascii.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/memory/search_text.h"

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

constexpr Sql kCreateTable = R"sql(
CREATE TABLE IF NOT EXISTS facts (
  id TEXT PRIMARY KEY,
  category TEXT NOT NULL,
  tier TEXT DEFAULT 'task',
  subject TEXT NOT NULL,
  predicate TEXT NOT NULL,
  object TEXT NOT NULL,
  confidence REAL DEFAULT 0.0,
  source TEXT,
  privacy TEXT DEFAULT 'private',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  access_count INTEGER DEFAULT 0,
  last_access DATETIME,
  expires_at DATETIME
))sql";

constexpr Sql kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_facts_subject ON facts(subject)",
    "CREATE INDEX IF NOT EXISTS idx_facts_category ON facts(category)",
    "CREATE INDEX IF NOT EXISTS idx_facts_confidence ON facts(confidence)",
    "CREATE INDEX IF NOT EXISTS idx_facts_last_access ON facts(last_access)",
    "CREATE INDEX IF NOT EXISTS idx_facts_expires ON facts(expires_at)",
};

constexpr Sql kCreateFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS facts_fts USING fts5("
    "subject, predicate, object, fact_id UNINDEXED)";

// The fourteen columns in the order ReadFactRow expects.
#define FACT_COLUMNS                                                                     \
  "f.id, f.category, f.tier, f.subject, f.predicate, f.object, f.confidence, f.source, " \
  "f.privacy, f.created_at, f.updated_at, f.access_count, f.last_access, f.expires_at"

constexpr Sql kSelectRecent =
    "SELECT " FACT_COLUMNS " FROM facts f ORDER BY f.last_access DESC LIMIT ?";
constexpr Sql kSelectMatch = "SELECT " FACT_COLUMNS
                             " FROM facts_fts JOIN facts f ON f.id = facts_fts.fact_id"
                             " WHERE facts_fts MATCH ? ORDER BY facts_fts.rank LIMIT ?";
constexpr Sql kSelectLike = "SELECT " FACT_COLUMNS
                            " FROM facts f WHERE f.subject LIKE ? OR f.predicate LIKE ?"
                            " OR f.object LIKE ?"
                            " ORDER BY f.confidence DESC, f.last_access DESC LIMIT ?";
constexpr Sql kSelectBySubject =
    "SELECT " FACT_COLUMNS " FROM facts f WHERE f.subject = ? ORDER BY f.confidence DESC";
constexpr Sql kSelectByCategory =
    "SELECT " FACT_COLUMNS " FROM facts f WHERE f.category = ? ORDER BY f.confidence DESC";
constexpr Sql kSelectAll = "SELECT " FACT_COLUMNS " FROM facts f ORDER BY f.rowid";
#undef FACT_COLUMNS

constexpr Sql kFindByPair =
    "SELECT id, object FROM facts WHERE subject = ? AND predicate = ? LIMIT 1";
constexpr Sql kUpsert = R"sql(
INSERT INTO facts (id, category, tier, subject, predicate, object, confidence, source, privacy,
                   created_at, updated_at, access_count, last_access, expires_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
  category = excluded.category, tier = excluded.tier, subject = excluded.subject,
  predicate = excluded.predicate, object = excluded.object, confidence = excluded.confidence,
  source = excluded.source, privacy = excluded.privacy, updated_at = excluded.updated_at,
  last_access = excluded.last_access, expires_at = excluded.expires_at)sql";
constexpr Sql kDeleteFtsById = "DELETE FROM facts_fts WHERE fact_id = ?";
constexpr Sql kInsertFts =
    "INSERT INTO facts_fts (subject, predicate, object, fact_id) VALUES (?, ?, ?, ?)";
constexpr Sql kDeleteById = "DELETE FROM facts WHERE id = ?";
constexpr Sql kTouch =
    "UPDATE facts SET access_count = access_count + 1, last_access = ? WHERE id = ?";
constexpr Sql kDecay =
    "UPDATE facts SET confidence = confidence * 0.95"
    " WHERE last_access IS NOT NULL AND last_access < ? AND confidence > 0.1";
constexpr Sql kPurgeFts =
    "DELETE FROM facts_fts WHERE fact_id IN"
    " (SELECT id FROM facts WHERE expires_at IS NOT NULL AND expires_at <= ?)";
constexpr Sql kPurge = "DELETE FROM facts WHERE expires_at IS NOT NULL AND expires_at <= ?";
constexpr Sql kSelectDuplicates = R"sql(
SELECT id, subject, predicate, object, confidence FROM facts
WHERE (subject, predicate) IN
  (SELECT subject, predicate FROM facts GROUP BY subject, predicate HAVING COUNT(*) > 1)
ORDER BY subject, predicate, confidence DESC, updated_at DESC)sql";
constexpr Sql kDeleteAll = "DELETE FROM facts";
constexpr Sql kDeleteAllFts = "DELETE FROM facts_fts";

constexpr int kRecentLimit = 50;
constexpr int kSearchLimit = 10;
constexpr double kDefaultConfidence = 0.7;
constexpr int kDecayAfterDays = 30;

Status Migrate(Connection& conn) {
  auto schema = [](Status status) -> Status {
    if (!status) return Fail(Error::Wrap("schema", status.error()));
    return Ok();
  };
  RETURN_IF_ERROR(schema(conn.Exec(kCreateTable)));
  RETURN_IF_ERROR(schema(AddColumnIfNotExists(conn, "facts", "tier", "TEXT DEFAULT 'task'")));
  RETURN_IF_ERROR(schema(AddColumnIfNotExists(conn, "facts", "expires_at", "DATETIME")));
  for (Sql index : kCreateIndexes) RETURN_IF_ERROR(schema(conn.Exec(index)));
  return schema(conn.Exec(kCreateFts));
}

std::optional<Time> ReadTime(const Statement& s, int column) {
  if (s.IsNull(column)) return std::nullopt;
  Result<Time> t = ParseStoredTime(s.Text(column));
  if (!t) return std::nullopt;
  return *t;
}

// One row of the fourteen columns, or nothing when a value cannot be
// converted (a NULL where a value is required, a time of another form).
std::optional<Fact> ReadFactRow(const Statement& s) {
  for (int column = 0; column <= 11; ++column) {
    if (s.IsNull(column)) return std::nullopt;
  }
  Fact f;
  f.id = s.Text(0);
  f.category = s.Text(1);
  f.tier = s.Text(2);
  f.subject = s.Text(3);
  f.predicate = s.Text(4);
  f.object = s.Text(5);
  f.confidence = s.Double(6);
  f.source = s.Text(7);
  f.privacy = s.Text(8);
  f.created_at = ReadTime(s, 9);
  f.updated_at = ReadTime(s, 10);
  if (!f.created_at || !f.updated_at) return std::nullopt;
  f.access_count = s.Int64(11);
  f.last_access = ReadTime(s, 12);
  if (!s.IsNull(12) && !f.last_access) return std::nullopt;
  f.expires_at = ReadTime(s, 13);
  if (!s.IsNull(13) && !f.expires_at) return std::nullopt;
  return f;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool PassesFilters(const Fact& f, const FactSearchOptions& options) {
  if (options.min_score > 0 && f.confidence < options.min_score) return false;
  if (!options.tiers.empty() && !Contains(options.tiers, f.tier)) return false;
  if (!options.categories.empty() && !Contains(options.categories, f.category)) return false;
  if (!options.entities.empty() && !Contains(options.entities, f.subject)) return false;
  if (!options.privacy.empty() && !Contains(options.privacy, f.privacy)) return false;
  return true;
}

// Reads every row: unconvertible and expired rows are skipped, objects
// decrypted (kept as stored when they do not open), then the filters applied.
// A failure of the first step is the query's failure; a later row error ends
// the reading with the facts read so far.
Result<std::vector<Fact>> ScanFacts(Statement& stmt, const Crypto* crypto, Time now,
                                    const FactSearchOptions& filters) {
  std::vector<Fact> facts;
  bool first = true;
  while (true) {
    Result<bool> row = stmt.Step();
    if (!row.has_value()) {
      if (first) return Fail(row.error());
      break;
    }
    first = false;
    if (!*row) break;
    std::optional<Fact> fact = ReadFactRow(stmt);
    if (!fact) continue;
    if (fact->expires_at && *fact->expires_at < now) continue;
    fact->object = DecryptOrKeep(crypto, fact->object);
    if (!PassesFilters(*fact, filters)) continue;
    facts.push_back(std::move(*fact));
  }
  return facts;
}

template <typename... Args>
Result<std::vector<Fact>> QueryFacts(const StoreUse& use, Sql sql, Time now,
                                     const FactSearchOptions& filters, const Args&... args) {
  RETURN_IF_ERROR(use.Check());
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(sql));
  stmt.BindAll(args...);
  return ScanFacts(stmt, use.crypto(), now, filters);
}

std::chrono::system_clock::time_point SystemTime(Time t) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(t);
}

}  // namespace

Result<std::unique_ptr<FactStore>> NewFactStore(const std::filesystem::path& path,
                                                StoreOptions options) {
  ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db,
                   OpenStoreDatabase(path, options.busy_timeout, Migrate));
  if (!options.now) options.now = SystemNow;
  if (!options.random) options.random = base::crypto::SystemRandom;
  return std::unique_ptr<FactStore>(new FactStore(std::move(db), std::move(options)));
}

FactStore::~FactStore() {
  // A destructor has no one to tell; owners who care call Close first.
  Close().IgnoreError();
}

Status FactStore::Close() { return db_.Close(); }

void FactStore::SetCrypto(std::shared_ptr<const Crypto> crypto) {
  db_.SetCrypto(std::move(crypto));
}

Status FactStore::Apply(const Context& ctx, const std::vector<FactChange>& changes) {
  if (changes.empty()) return Ok();
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, use.conn().Begin());
  for (const FactChange& change : changes) {
    RETURN_IF_ERROR(use.Check());
    std::string action = base::text::ToUpperAscii(change.action);
    if (action == "ADD" || action == "UPDATE") {
      RETURN_IF_ERROR(Upsert(use, change.fact));
    } else if (action == "DELETE") {
      RETURN_IF_ERROR(DeleteByChange(use, change.fact));
    }
  }
  // Leaving without Commit rolls the whole batch back.
  return tx.Commit();
}

Status FactStore::Add(const Context& ctx, const Fact& fact) {
  return Apply(ctx, {FactChange{.action = "ADD", .fact = fact, .reason = ""}});
}

Status FactStore::Upsert(const StoreUse& use, Fact fact) {
  Connection& conn = use.conn();
  const Time now = options_.now();
  if (fact.id.empty()) {
    ASSIGN_OR_RETURN(fact.id, base::uuid::NewV7(SystemTime(now), options_.random));
  }
  if (!fact.created_at) fact.created_at = now;
  if (!fact.updated_at) fact.updated_at = now;
  if (!fact.last_access) fact.last_access = now;
  if (fact.confidence == 0) fact.confidence = kDefaultConfidence;
  if (fact.privacy.empty()) fact.privacy = kPrivacyPersonal;
  if (fact.tier.empty()) fact.tier = DefaultTierForCategory(fact.category);

  Result<std::string> stored = EncryptWith(use.crypto(), fact.object);
  if (!stored) return Fail(Error::Wrap("encrypt object", stored.error()));

  {
    ASSIGN_OR_RETURN(Statement find, conn.Prepare(kFindByPair));
    find.BindAll(fact.subject, fact.predicate);
    ASSIGN_OR_RETURN(bool row, find.Step(), "find existing fact");
    if (row) {
      std::string existing_id = find.Text(0);
      std::string existing_object = DecryptOrKeep(use.crypto(), find.Text(1));
      // A repeat of what is stored changes nothing, not even its times.
      if (SimilarMemory(existing_object, fact.object)) return Ok();
      fact.id = std::move(existing_id);
      fact.updated_at = now;
    }
  }

  RETURN_IF_ERROR(
      conn.Run(kUpsert, fact.id, fact.category, fact.tier, fact.subject, fact.predicate, *stored,
               fact.confidence, fact.source, fact.privacy, FormatStoredTime(*fact.created_at),
               FormatStoredTime(*fact.updated_at), fact.access_count,
               FormatStoredTime(*fact.last_access),
               fact.expires_at ? std::optional<std::string>(FormatStoredTime(*fact.expires_at))
                               : std::nullopt),
      "upsert fact");
  // The full-text row carries the plain words; a stale one must not survive.
  (void)conn.Run(kDeleteFtsById, fact.id);
  RETURN_IF_ERROR(conn.Run(kInsertFts, fact.subject, fact.predicate, fact.object, fact.id),
                  "upsert fts");
  return Ok();
}

Status FactStore::DeleteByChange(const StoreUse& use, const Fact& fact) {
  Connection& conn = use.conn();
  if (!fact.id.empty()) {
    RETURN_IF_ERROR(conn.Run(kDeleteById, fact.id));
    if (conn.Changes() > 0) {
      (void)conn.Run(kDeleteFtsById, fact.id);
      return Ok();
    }
  }
  std::optional<std::string> found;
  {
    Result<Statement> find = conn.Prepare(kFindByPair);
    if (find) {
      find->BindAll(fact.subject, fact.predicate);
      Result<bool> row = find->Step();
      if (row.has_value() && *row) found = find->Text(0);
    }
  }
  if (!found) return Ok();
  RETURN_IF_ERROR(conn.Run(kDeleteById, *found));
  (void)conn.Run(kDeleteFtsById, *found);
  return Ok();
}

Result<std::vector<Fact>> FactStore::Search(const Context& ctx, std::string_view query,
                                            const FactSearchOptions& options) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const Time now = options_.now();
  if (query.empty() && options.categories.empty() && options.entities.empty()) {
    int limit = options.top_k > 0 ? options.top_k : kRecentLimit;
    return QueryFacts(use, kSelectRecent, now, FactSearchOptions{}, limit);
  }
  const int limit = options.top_k > 0 ? options.top_k : kSearchLimit;
  const std::vector<std::string> tokens = SplitTokens(query);
  if (!tokens.empty()) {
    for (std::string_view op : {"AND", "OR"}) {
      if (op == "OR" && tokens.size() < 2) break;
      Result<std::vector<Fact>> stage =
          QueryFacts(use, kSelectMatch, now, options, FtsQuery(tokens, op), limit);
      // A failed full-text stage is only a stage without result.
      if (stage && !stage->empty()) return stage;
    }
  }
  std::string pattern = "%" + std::string(query) + "%";
  return QueryFacts(use, kSelectLike, now, options, pattern, pattern, pattern, limit);
}

Result<std::vector<Fact>> FactStore::GetByEntity(const Context& ctx, std::string_view subject) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectBySubject, options_.now(), FactSearchOptions{}, subject);
}

Result<std::vector<Fact>> FactStore::GetByCategory(const Context& ctx, std::string_view category) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectByCategory, options_.now(), FactSearchOptions{}, category);
}

Status FactStore::Touch(const Context& ctx, const std::vector<std::string>& ids) {
  Result<StoreUse> use = db_.Use(ctx);
  if (!use) return Ok();
  const std::string now = FormatStoredTime(options_.now());
  for (const std::string& id : ids) {
    if (!use->Check()) break;
    (void)use->conn().Run(kTouch, now, id);
  }
  return Ok();
}

Status FactStore::Decay(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const Time cutoff = AddDays(options_.now(), -kDecayAfterDays);
  return use.conn().Run(kDecay, FormatStoredTime(cutoff));
}

Status FactStore::Delete(const Context& ctx, std::string_view id) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  RETURN_IF_ERROR(use.conn().Run(kDeleteById, id));
  if (use.conn().Changes() == 0) return Fail("fact not found", base::ErrorKind::kNotFound);
  (void)use.conn().Run(kDeleteFtsById, id);
  return Ok();
}

Result<int64_t> FactStore::PurgeExpired(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const std::string now = FormatStoredTime(options_.now());
  (void)use.conn().Run(kPurgeFts, now);
  RETURN_IF_ERROR(use.Check());
  RETURN_IF_ERROR(use.conn().Run(kPurge, now));
  return use.conn().Changes();
}

Result<std::vector<Fact>> FactStore::ExportAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectAll, options_.now(), FactSearchOptions{});
}

Result<int64_t> FactStore::MergeDuplicates(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  Connection& conn = use.conn();
  std::vector<std::string> doomed;
  {
    ASSIGN_OR_RETURN(Statement stmt, conn.Prepare(kSelectDuplicates));
    std::optional<std::pair<std::string, std::string>> pair;
    while (true) {
      ASSIGN_OR_RETURN(bool row, stmt.Step());
      if (!row) break;
      if (stmt.IsNull(0) || stmt.IsNull(1) || stmt.IsNull(2)) continue;
      std::pair<std::string, std::string> current{stmt.Text(1), stmt.Text(2)};
      if (pair == current) {
        doomed.push_back(stmt.Text(0));
      } else {
        pair = std::move(current);
      }
    }
  }
  if (doomed.empty()) return 0;
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
  int64_t deleted = 0;
  for (const std::string& id : doomed) {
    RETURN_IF_ERROR(use.Check());
    RETURN_IF_ERROR(conn.Run(kDeleteById, id));
    deleted += conn.Changes();
    (void)conn.Run(kDeleteFtsById, id);
  }
  RETURN_IF_ERROR(tx.Commit());
  return deleted;
}

Status FactStore::DeleteAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  RETURN_IF_ERROR(use.conn().Run(kDeleteAll));
  return use.conn().Run(kDeleteAllFts);
}

}  // namespace desktop::memory
