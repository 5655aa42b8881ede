#include "clients/agent/desktop/internal/memory/fact_store.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/log/log.h"
#include "base/sqlite/error.h"
#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/memory/fts_index.h"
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

constexpr Sql kCreateFactsTable = R"sql(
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

constexpr Sql kCreateFactsIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_facts_subject ON facts(subject)",
    "CREATE INDEX IF NOT EXISTS idx_facts_category ON facts(category)",
    "CREATE INDEX IF NOT EXISTS idx_facts_confidence ON facts(confidence)",
    "CREATE INDEX IF NOT EXISTS idx_facts_last_access ON facts(last_access)",
    "CREATE INDEX IF NOT EXISTS idx_facts_expires ON facts(expires_at)",
    // Every upsert looks its fact up by subject and predicate; nearly all
    // facts share the subject "User", so the subject index alone would make
    // that lookup a scan growing with the table.
    "CREATE INDEX IF NOT EXISTS idx_facts_subject_predicate ON facts(subject, predicate)",
};

constexpr Sql kCreateFactsFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS facts_fts USING fts5("
    "subject, predicate, object, fact_id UNINDEXED)";

// The fourteen columns in the order ReadFactRow expects.
#define FACT_COLUMNS                                                                     \
  "f.id, f.category, f.tier, f.subject, f.predicate, f.object, f.confidence, f.source, " \
  "f.privacy, f.created_at, f.updated_at, f.access_count, f.last_access, f.expires_at"

constexpr Sql kSelectRecentFacts =
    "SELECT " FACT_COLUMNS " FROM facts f ORDER BY f.last_access DESC LIMIT ?";
constexpr Sql kSelectMatchingFacts = "SELECT " FACT_COLUMNS
                                     " FROM facts_fts JOIN facts f ON f.rowid = facts_fts.rowid"
                                     " WHERE facts_fts MATCH ? ORDER BY facts_fts.rank LIMIT ?";
constexpr Sql kSelectLike = "SELECT " FACT_COLUMNS
                            " FROM facts f WHERE f.subject LIKE ? OR f.predicate LIKE ?"
                            " OR f.object LIKE ?"
                            " ORDER BY f.confidence DESC, f.last_access DESC LIMIT ?";
constexpr Sql kSelectBySubject =
    "SELECT " FACT_COLUMNS " FROM facts f WHERE f.subject = ? ORDER BY f.confidence DESC";
constexpr Sql kSelectByCategory =
    "SELECT " FACT_COLUMNS " FROM facts f WHERE f.category = ? ORDER BY f.confidence DESC";
constexpr Sql kSelectAllFacts = "SELECT " FACT_COLUMNS " FROM facts f ORDER BY f.rowid";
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
// Each full-text row has its fact's rowid, so that finding the row of a fact
// is a key lookup and not a scan of the full-text table. Run before the
// fact's own row is deleted.
constexpr Sql kDeleteFtsById =
    "DELETE FROM facts_fts WHERE rowid = (SELECT rowid FROM facts WHERE id = ?)";
constexpr Sql kInsertFactFts =
    "INSERT INTO facts_fts (rowid, subject, predicate, object, fact_id)"
    " SELECT rowid, ?, ?, ?, id FROM facts WHERE id = ?";
// Full-text rows whose rowid is not their fact's (files written before the
// rows were keyed so, or after a VACUUM renumbered the facts).
constexpr Sql kCountMiskeyedFts =
    "SELECT COUNT(*) FROM facts_fts t LEFT JOIN facts f ON f.id = t.fact_id"
    " WHERE f.rowid IS NOT t.rowid";
constexpr Sql kCopyFtsKeyed =
    "CREATE TEMP TABLE facts_fts_keyed AS"
    " SELECT f.rowid AS rid, t.subject, t.predicate, t.object, t.fact_id"
    " FROM facts_fts t JOIN facts f ON f.id = t.fact_id"
    " WHERE t.rowid IN (SELECT MAX(rowid) FROM facts_fts GROUP BY fact_id)";
constexpr Sql kRefillFts =
    "INSERT INTO facts_fts (rowid, subject, predicate, object, fact_id)"
    " SELECT rid, subject, predicate, object, fact_id FROM facts_fts_keyed";
constexpr Sql kDropFtsCopy = "DROP TABLE temp.facts_fts_keyed";
// Facts without a full-text row (a kill between the two writes of an older
// writer) get one with the stored object: its words, or for a sealed object
// the sealed text, which keying the store turns into digests.
constexpr Sql kIndexUnindexedFacts =
    "INSERT INTO facts_fts (rowid, subject, predicate, object, fact_id)"
    " SELECT rowid, subject, predicate, object, id FROM facts"
    " WHERE rowid NOT IN (SELECT rowid FROM facts_fts)";
constexpr Sql kDeleteById = "DELETE FROM facts WHERE id = ?";
constexpr Sql kTouchFact =
    "UPDATE facts SET access_count = access_count + 1, last_access = ? WHERE id = ?";
constexpr Sql kDecay =
    "UPDATE facts SET confidence = confidence * 0.95"
    " WHERE last_access IS NOT NULL AND last_access < ? AND confidence > 0.1";
constexpr Sql kSelectDuplicates = R"sql(
SELECT id, subject, predicate, object, confidence FROM facts
WHERE (subject, predicate) IN
  (SELECT subject, predicate FROM facts GROUP BY subject, predicate HAVING COUNT(*) > 1)
ORDER BY subject, predicate, confidence DESC, updated_at DESC)sql";
constexpr IndexedTables kFactTables = {
    // Sealed objects with their full-text rows, for re-indexing on keying.
    .select_sealed =
        "SELECT t.rowid, f.object, t.object FROM facts f JOIN facts_fts t ON t.rowid = f.rowid"
        " WHERE f.object LIKE 'enc:%'",
    .update_indexed = "UPDATE facts_fts SET object = ? WHERE rowid = ?",
    .optimize_index = "INSERT INTO facts_fts(facts_fts) VALUES('optimize')",
    .purge_index =
        "DELETE FROM facts_fts WHERE rowid IN"
        " (SELECT rowid FROM facts WHERE expires_at IS NOT NULL AND expires_at <= ?)",
    .purge_records = "DELETE FROM facts WHERE expires_at IS NOT NULL AND expires_at <= ?",
    .delete_records = "DELETE FROM facts",
    .delete_index = "DELETE FROM facts_fts",
};

constexpr int kRecentFactsLimit = 50;
constexpr int kFactSearchLimit = 10;
constexpr double kDefaultConfidence = 0.7;
constexpr int kDecayAfterDays = 30;

// Gives every full-text row its fact's rowid; a fact with several rows
// keeps the newest, rows of deleted facts go.
Status KeyFtsRows(Connection& conn) {
  constexpr std::string_view kContext = "key fts rows";
  int64_t miskeyed = 0;
  {
    ASSIGN_OR_RETURN(Statement count, conn.Prepare(kCountMiskeyedFts), kContext);
    RETURN_IF_ERROR(count.Step(), kContext);
    miskeyed = count.Int64(0);
  }
  if (miskeyed == 0) return Ok();
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin(), kContext);
  RETURN_IF_ERROR(conn.Exec(kCopyFtsKeyed), kContext);
  RETURN_IF_ERROR(conn.Exec(kFactTables.delete_index), kContext);
  RETURN_IF_ERROR(conn.Exec(kRefillFts), kContext);
  RETURN_IF_ERROR(conn.Exec(kDropFtsCopy), kContext);
  // Facts now meet other rows than those the keying pass last looked at.
  RETURN_IF_ERROR(ClearMark(conn, StoreMark::kDigested), kContext);
  RETURN_IF_ERROR(tx.Commit(), kContext);
  return Ok();
}

// Gives facts without a full-text row one and marks the file mended, in one
// transaction. Mending is no reason to refuse the file: a damaged one still
// opens, and its reads say what is wrong; the mark then waits for an open
// that mends it whole.
void IndexUnindexedFacts(Connection& conn) {
  Status mended = [&conn]() -> Status {
    ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
    RETURN_IF_ERROR(conn.Exec(kIndexUnindexedFacts));
    // The rows just made hold a sealed object as stored, in the clear.
    if (conn.Changes() > 0) RETURN_IF_ERROR(ClearMark(conn, StoreMark::kDigested));
    RETURN_IF_ERROR(SetMark(conn, StoreMark::kMended));
    return tx.Commit();
  }();
  if (!mended) {
    base::log::Warnf("memory: index facts without full-text row: {}", mended.error().message());
  }
}

// Deletes the fact and its full-text row; Changes() then counts the facts
// deleted. Callers run it inside a transaction, so that neither row goes
// without the other.
Status DeleteFact(Connection& conn, std::string_view id) {
  RETURN_IF_ERROR(conn.Run(kDeleteFtsById, id));
  return conn.Run(kDeleteById, id);
}

Status MigrateFacts(Connection& conn) {
  RETURN_IF_ERROR(conn.Exec(kCreateFactsTable), "schema");
  RETURN_IF_ERROR(AddColumnIfNotExists(conn, "facts", "tier", "TEXT DEFAULT 'task'"), "schema");
  RETURN_IF_ERROR(AddColumnIfNotExists(conn, "facts", "expires_at", "DATETIME"), "schema");
  for (Sql index : kCreateFactsIndexes) RETURN_IF_ERROR(conn.Exec(index), "schema");
  RETURN_IF_ERROR(conn.Exec(kCreateFactsFts), "schema");
  RETURN_IF_ERROR(CreateMarkTable(conn), "schema");
  // Both passes read every fact; every write keeps what they mend, so a
  // file marked mended has nothing for them.
  if (HasMark(conn, StoreMark::kMended)) return Ok();
  RETURN_IF_ERROR(KeyFtsRows(conn));
  IndexUnindexedFacts(conn);
  return Ok();
}

// A row as far as it could be read: a value that cannot be converted (a
// NULL where a value is required, a time of another form) is left at its
// default and named in `problem`.
struct FactRow {
  Fact fact;
  std::string problem;  // empty when every value was read
};

FactRow ReadFactRow(const Statement& s) {
  FactRow row;
  std::vector<std::string> problems;
  auto text = [&](int column) -> std::string {
    if (s.IsNull(column)) {
      problems.push_back(fmt::format("column {} is NULL", column));
      return "";
    }
    return s.Text(column);
  };
  auto time = [&](int column, std::string_view name) -> std::optional<Time> {
    if (s.IsNull(column)) return std::nullopt;
    Result<Time> t = ParseStoredTime(s.Text(column));
    if (!t) {
      problems.push_back(fmt::format("{}: {}", name, t.error().message()));
      return std::nullopt;
    }
    return *t;
  };
  Fact& f = row.fact;
  f.id = text(0);
  f.category = text(1);
  f.tier = text(2);
  f.subject = text(3);
  f.predicate = text(4);
  f.object = text(5);
  if (s.IsNull(6)) problems.push_back("column 6 is NULL");
  f.confidence = s.Double(6);
  f.source = text(7);
  f.privacy = text(8);
  if (s.IsNull(11)) problems.push_back("column 11 is NULL");
  f.access_count = s.Int64(11);
  // Both times are required; a missing one is a problem like an unreadable one.
  for (int column : {9, 10}) {
    if (s.IsNull(column)) problems.push_back(fmt::format("column {} is NULL", column));
  }
  f.created_at = time(9, "created_at");
  f.updated_at = time(10, "updated_at");
  f.last_access = time(12, "last_access");
  f.expires_at = time(13, "expires_at");
  for (const std::string& p : problems) {
    if (!row.problem.empty()) row.problem += "; ";
    row.problem += p;
  }
  return row;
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

// What a row that cannot be read wholly does: an export must be complete and
// exact, so it fails naming the row; a search still answers, with the row as
// far as it was read and a warning naming what was not.
enum class BadRows { kFail, kWarn };

// Reads every row: expired rows are skipped, objects decrypted (kept as
// stored when they do not open), then the filters applied. A statement
// failure fails the read wherever it happens: an answer that stops early
// would look complete.
Result<std::vector<Fact>> ScanFacts(Statement& stmt, const Crypto* crypto, Time now,
                                    const FactSearchOptions& filters, BadRows bad_rows) {
  std::vector<Fact> facts;
  while (true) {
    ASSIGN_OR_RETURN(bool row, stmt.Step());
    if (!row) break;
    FactRow read = ReadFactRow(stmt);
    if (!read.problem.empty()) {
      std::string message = fmt::format("fact {}: unreadable row: {}",
                                        base::text::QuoteForMessage(read.fact.id), read.problem);
      if (bad_rows == BadRows::kFail) return Fail(std::move(message), base::ErrorKind::kParse);
      base::log::Warnf("memory: {}", message);
    }
    Fact& fact = read.fact;
    if (fact.expires_at && *fact.expires_at < now) continue;
    fact.object = DecryptOrKeep(crypto, fact.object);
    if (!PassesFilters(fact, filters)) continue;
    facts.push_back(std::move(fact));
  }
  return facts;
}

template <typename... Args>
Result<std::vector<Fact>> QueryFacts(const StoreUse& use, Sql sql, Time now,
                                     const FactSearchOptions& filters, BadRows bad_rows,
                                     const Args&... args) {
  RETURN_IF_ERROR(use.Check());
  ASSIGN_OR_RETURN(Statement stmt, use.conn().Prepare(sql));
  stmt.BindAll(args...);
  return ScanFacts(stmt, use.crypto(), now, filters, bad_rows);
}

std::chrono::system_clock::time_point SystemTime(Time t) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(t);
}

}  // namespace

Result<std::unique_ptr<FactStore>> NewFactStore(const std::filesystem::path& path,
                                                StoreOptions options) {
  return StoreOpener::Open<FactStore>(path, std::move(options), MigrateFacts);
}

FactStore::FactStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options)
    : IndexedStore(std::move(db), std::move(options), kFactTables) {}

Status FactStore::Apply(const Context& ctx, const std::vector<FactChange>& changes) {
  if (changes.empty()) return Ok();
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, use.conn().Begin());
  for (const FactChange& change : changes) {
    RETURN_IF_ERROR(use.Check());
    std::string action = base::text::ToUpperAscii(change.action);
    if (action == "ADD" || action == "UPDATE") {
      RETURN_IF_ERROR(Upsert(use, change.fact, action == "UPDATE"));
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

Status FactStore::Upsert(const StoreUse& use, Fact fact, bool update) {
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

  ASSIGN_OR_RETURN(std::string stored, EncryptWith(use.crypto(), fact.object), "encrypt object");

  {
    ASSIGN_OR_RETURN(Statement find, conn.Prepare(kFindByPair));
    find.BindAll(fact.subject, fact.predicate);
    ASSIGN_OR_RETURN(bool row, find.Step(), "find existing fact");
    if (row) {
      std::string existing_id = find.Text(0);
      std::string existing_object = DecryptOrKeep(use.crypto(), find.Text(1));
      // A repeat of what is stored changes nothing, not even its times. An
      // update refines or contradicts the stored object, so only an equal
      // object repeats it; an addition that the stored one contains, or that
      // contains it, adds nothing new.
      bool repeat = update ? SameMemory(existing_object, fact.object)
                           : SimilarMemory(existing_object, fact.object);
      if (repeat) return Ok();
      fact.id = std::move(existing_id);
      fact.updated_at = now;
    }
  }

  RETURN_IF_ERROR(
      conn.Run(kUpsert, fact.id, fact.category, fact.tier, fact.subject, fact.predicate, stored,
               fact.confidence, fact.source, fact.privacy, FormatStoredTime(*fact.created_at),
               FormatStoredTime(*fact.updated_at), fact.access_count,
               FormatStoredTime(*fact.last_access),
               fact.expires_at ? std::optional<std::string>(FormatStoredTime(*fact.expires_at))
                               : std::nullopt),
      "upsert fact");
  // The full-text row carries the object's words, or their digests when the
  // object is sealed; a stale row must not survive.
  std::string index_text = fact.object;
  if (use.crypto() != nullptr && stored != fact.object) {
    ASSIGN_OR_RETURN(std::string digests, DigestIndexText(conn, *use.crypto(), fact.object),
                     "index object");
    index_text = std::move(digests);
  }
  RETURN_IF_ERROR(conn.Run(kDeleteFtsById, fact.id), "upsert fts");
  RETURN_IF_ERROR(conn.Run(kInsertFactFts, fact.subject, fact.predicate, index_text, fact.id),
                  "upsert fts");
  // An object given already sealed (or without a cipher, in the sealed form)
  // is indexed as it is: the next keying turns it into digests.
  if (StoredAsSealed(stored) && !LooksDigested(index_text)) {
    RETURN_IF_ERROR(ClearMark(conn, StoreMark::kDigested), "upsert fts");
  }
  return Ok();
}

Status FactStore::DeleteByChange(const StoreUse& use, const Fact& fact) {
  Connection& conn = use.conn();
  if (!fact.id.empty()) {
    RETURN_IF_ERROR(DeleteFact(conn, fact.id));
    if (conn.Changes() > 0) return Ok();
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
  return DeleteFact(conn, *found);
}

Result<std::vector<Fact>> FactStore::Search(const Context& ctx, std::string_view query,
                                            const FactSearchOptions& options) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  const Time now = options_.now();
  if (query.empty() && options.categories.empty() && options.entities.empty()) {
    int limit = options.top_k > 0 ? options.top_k : kRecentFactsLimit;
    return QueryFacts(use, kSelectRecentFacts, now, FactSearchOptions{}, BadRows::kWarn, limit);
  }
  const int limit = options.top_k > 0 ? options.top_k : kFactSearchLimit;
  const std::vector<std::string> tokens = SplitTokens(query);
  if (!tokens.empty()) {
    for (std::string_view op : {"AND", "OR"}) {
      if (op == "OR" && tokens.size() < 2) break;
      Result<std::string> fts_query = IndexQuery(use.conn(), use.crypto(), tokens, op);
      if (!fts_query) continue;
      Result<std::vector<Fact>> stage =
          QueryFacts(use, kSelectMatchingFacts, now, options, BadRows::kWarn, *fts_query, limit);
      // A failed full-text stage is only a stage without result.
      if (stage && !stage->empty()) return stage;
    }
  }
  std::string pattern = "%" + std::string(query) + "%";
  return QueryFacts(use, kSelectLike, now, options, BadRows::kWarn, pattern, pattern, pattern,
                    limit);
}

Result<std::vector<Fact>> FactStore::GetByEntity(const Context& ctx, std::string_view subject) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectBySubject, options_.now(), FactSearchOptions{}, BadRows::kWarn,
                    subject);
}

Result<std::vector<Fact>> FactStore::GetByCategory(const Context& ctx, std::string_view category) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectByCategory, options_.now(), FactSearchOptions{}, BadRows::kWarn,
                    category);
}

Status FactStore::Touch(const Context& ctx, const std::vector<std::string>& ids) {
  Result<StoreUse> use = db_.Use(ctx);
  if (!use) return Ok();
  const std::string now = FormatStoredTime(options_.now());
  for (const std::string& id : ids) {
    if (!use->Check()) break;
    (void)use->conn().Run(kTouchFact, now, id);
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
  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, use.conn().Begin());
  RETURN_IF_ERROR(DeleteFact(use.conn(), id));
  if (use.conn().Changes() == 0) return Fail("fact not found", base::ErrorKind::kNotFound);
  return tx.Commit();
}

Result<std::vector<Fact>> FactStore::ExportAll(const Context& ctx) {
  ASSIGN_OR_RETURN(StoreUse use, db_.Use(ctx));
  return QueryFacts(use, kSelectAllFacts, options_.now(), FactSearchOptions{}, BadRows::kFail);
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
    RETURN_IF_ERROR(DeleteFact(conn, id));
    deleted += conn.Changes();
  }
  RETURN_IF_ERROR(tx.Commit());
  return deleted;
}

}  // namespace desktop::memory
