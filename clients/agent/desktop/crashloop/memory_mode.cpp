// Memory: facts added and updated through Apply, deleted one by one and
// purged after their expiry, and episodes recorded and purged, both in
// encrypted stores, as the memory engine keeps them; now and then a store is
// opened again without its marks, as a file an earlier version wrote.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/context/context.h"
#include "base/sqlite/database.h"
#include "base/sqlite/statement.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/episode_store.h"
#include "clients/agent/desktop/internal/memory/fact_store.h"
#include "clients/agent/desktop/internal/memory/fts_index.h"
#include "clients/agent/desktop/internal/memory/store_marks.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;
using base::sqlite::Sql;

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

stdfs::path MemoryDir(const stdfs::path& data) { return data / "memory"; }

template <typename StoreT>
base::Status Encrypt(StoreT& store) {
  ASSIGN_OR_RETURN(std::shared_ptr<const memory::Crypto> crypto, memory::NewCrypto(kSecret));
  store.SetCrypto(std::move(crypto));
  return base::Ok();
}

base::Result<std::string> QueryText(base::sqlite::Connection& conn, Sql sql) {
  ASSIGN_OR_RETURN(base::sqlite::Statement stmt, conn.Prepare(sql));
  ASSIGN_OR_RETURN(bool row, stmt.Step());
  if (!row) return base::Fail("no row");
  return stmt.Text(0);
}

template <typename StoreT>
using Opener = base::Result<std::unique_ptr<StoreT>> (*)(const stdfs::path&, memory::StoreOptions);

// Opens the store again as a file an earlier version wrote, without its
// marks: opening and keying then go over every record, so that kills land
// inside those passes as well.
template <typename StoreT>
base::Status ReopenUnmarked(std::unique_ptr<StoreT>& store, const stdfs::path& path,
                            Opener<StoreT> open) {
  RETURN_IF_ERROR(store->Close());
  {
    ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> raw,
                     base::sqlite::Database::Open(path));
    RETURN_IF_ERROR(raw->Lock()->Exec("DELETE FROM store_marks"));
  }
  ASSIGN_OR_RETURN(store, open(path, {}));
  return Encrypt(*store);
}

// A store's statements over its file for the checks below.
struct IndexQueries {
  // Records and full-text rows without their partner.
  Sql count_strays;
  // The full-text column of every value stored sealed.
  Sql sealed_columns;
};

// What a mark the store keeps in its file claims holds: with "mended" no
// record or full-text row lacks its partner, with "digested" no sealed
// value's full-text column holds words in the clear.
base::Status CheckMarks(base::sqlite::Connection& conn, const IndexQueries& queries) {
  if (memory::HasMark(conn, memory::StoreMark::kMended)) {
    ASSIGN_OR_RETURN(std::string strays, QueryText(conn, queries.count_strays));
    if (strays != "0") return base::Fail("marked mended with " + strays + " strays");
  }
  if (memory::HasMark(conn, memory::StoreMark::kDigested)) {
    ASSIGN_OR_RETURN(base::sqlite::Statement stmt, conn.Prepare(queries.sealed_columns));
    while (true) {
      ASSIGN_OR_RETURN(bool row, stmt.Step());
      if (!row) break;
      if (!memory::LooksDigested(stmt.Text(0))) {
        return base::Fail("marked digested with a sealed value indexed in the clear");
      }
    }
  }
  return base::Ok();
}

// The file passes SQLite's own check, `count_strays` finds none, and the
// store's marks hold.
base::Status CheckIndexes(const stdfs::path& path, Sql count_strays, const IndexQueries& queries) {
  ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db, base::sqlite::Database::Open(path));
  auto conn = db->Lock();
  ASSIGN_OR_RETURN(std::string check, QueryText(*conn, "PRAGMA integrity_check"));
  if (check != "ok") return base::Fail("integrity check: " + check);
  ASSIGN_OR_RETURN(std::string strays, QueryText(*conn, count_strays));
  if (strays != "0") return base::Fail(strays + " records and full-text rows without partner");
  return CheckMarks(*conn, queries);
}

// Records and full-text rows without their partner.
constexpr Sql kFactStrays =
    "SELECT (SELECT COUNT(*) FROM facts f WHERE NOT EXISTS"
    " (SELECT 1 FROM facts_fts t WHERE t.rowid = f.rowid))"
    " + (SELECT COUNT(*) FROM facts_fts t WHERE NOT EXISTS"
    " (SELECT 1 FROM facts f WHERE f.rowid = t.rowid))";
constexpr Sql kEpisodeStrays =
    "SELECT (SELECT COUNT(*) FROM episodes e WHERE NOT EXISTS"
    " (SELECT 1 FROM episodes_fts t WHERE t.episode_id = e.id))"
    " + (SELECT COUNT(*) FROM episodes_fts t WHERE NOT EXISTS"
    " (SELECT 1 FROM episodes e WHERE e.id = t.episode_id))";
constexpr IndexQueries kFactQueries = {
    .count_strays = kFactStrays,
    .sealed_columns =
        "SELECT t.object FROM facts f JOIN facts_fts t ON t.rowid = f.rowid"
        " WHERE f.object LIKE 'enc:%'",
};
constexpr IndexQueries kEpisodeQueries = {
    .count_strays = kEpisodeStrays,
    .sealed_columns =
        "SELECT t.content FROM episodes e JOIN episodes_fts t"
        " ON t.episode_id = e.id WHERE e.content LIKE 'enc:%'",
};

}  // namespace

base::Status RunFacts(const stdfs::path& data, std::mt19937_64& rng) {
  const stdfs::path path = MemoryDir(data) / memory::kFactsFileName;
  ASSIGN_OR_RETURN(std::unique_ptr<memory::FactStore> facts, memory::NewFactStore(path));
  RETURN_IF_ERROR(Encrypt(*facts));
  const base::Context ctx = base::Context::Background();
  const uint64_t run = rng() % 1'000'000'000;
  std::vector<std::pair<std::string, int>> mine;  // predicate, version
  for (uint64_t n = 0;; ++n) {
    const uint64_t roll = rng() % 16;
    if (!mine.empty() && roll < 2) {
      // A fact deleted by id, as the memory screen does.
      const size_t which = rng() % mine.size();
      const std::string predicate = mine[which].first;
      mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(which));
      ASSIGN_OR_RETURN(std::vector<memory::Fact> found, facts->GetByEntity(ctx, "User"));
      auto it = std::find_if(found.begin(), found.end(),
                             [&](const memory::Fact& f) { return f.predicate == predicate; });
      if (it == found.end()) return base::Fail("own fact missing: " + predicate);
      Intend("delete " + predicate);
      RETURN_IF_ERROR(facts->Delete(ctx, it->id));
      Ack("deleted " + predicate);
      continue;
    }
    if (roll == 2) {
      // A fact that expires at once, and the purge that removes it.
      memory::Fact brief;
      brief.subject = "User";
      brief.category = "preference";
      brief.predicate = fmt::format("brief-{}-{}", run, n);
      brief.object = "gone soon";
      brief.expires_at = memory::SystemNow() - std::chrono::seconds(1);
      RETURN_IF_ERROR(facts->Add(ctx, brief));
      RETURN_IF_ERROR(facts->PurgeExpired(ctx));
      Ack("purged");
      continue;
    }
    if (roll == 3) {
      RETURN_IF_ERROR(ReopenUnmarked(facts, path, memory::NewFactStore));
      Ack("reopened");
      continue;
    }
    memory::FactChange change;
    size_t which = 0;
    if (mine.empty() || roll % 4 != 0) {
      change.action = "ADD";
      mine.emplace_back(fmt::format("likes-{}-{}", run, n), 1);
      which = mine.size() - 1;
    } else {
      change.action = "UPDATE";
      which = rng() % mine.size();
      ++mine[which].second;
    }
    const auto& [predicate, version] = mine[which];
    change.fact.subject = "User";
    change.fact.category = "preference";
    change.fact.predicate = predicate;
    change.fact.object = fmt::format("topic {} version {}", predicate, version);
    RETURN_IF_ERROR(facts->Apply(ctx, {change}));
    Ack(fmt::format("fact {} {}", predicate, version));
  }
}

base::Status VerifyFacts(const stdfs::path& data, const AckLines& acks) {
  const stdfs::path path = MemoryDir(data) / memory::kFactsFileName;
  // Every write of facts is one transaction, so the file agrees with its
  // full-text table at any kill, before opening mends anything.
  RETURN_IF_ERROR(CheckIndexes(path, kFactStrays, kFactQueries), "as the kill left it");
  {
    ASSIGN_OR_RETURN(std::unique_ptr<memory::FactStore> facts, memory::NewFactStore(path));
    RETURN_IF_ERROR(Encrypt(*facts));
    ASSIGN_OR_RETURN(std::vector<memory::Fact> all, facts->ExportAll(base::Context::Background()));
    std::map<std::string, std::string> stored;
    for (memory::Fact& f : all) stored[f.predicate] = std::move(f.object);
    struct Acked {
      int version = 0;
      bool deleted = false;
      bool delete_tried = false;
    };
    std::map<std::string, Acked> acked;
    for (const std::vector<std::string>& line : acks) {
      if (line[0] == "fact") acked[line[1]].version = std::stoi(line[2]);
      if (line[0] == "try" && line[1] == "delete") acked[line[2]].delete_tried = true;
      if (line[0] == "deleted") acked[line[1]].deleted = true;
    }
    for (const auto& [predicate, fact] : acked) {
      auto it = stored.find(predicate);
      if (fact.deleted) {
        if (it != stored.end()) return base::Fail("deleted fact back: " + predicate);
        continue;
      }
      if (it == stored.end()) {
        // A delete the kill cut short may have happened.
        if (fact.delete_tried) continue;
        return base::Fail("acknowledged fact lost: " + predicate);
      }
      // The update after the last acknowledgement may have landed.
      if (it->second != fmt::format("topic {} version {}", predicate, fact.version) &&
          it->second != fmt::format("topic {} version {}", predicate, fact.version + 1)) {
        return base::Fail(fmt::format("fact {} holds {:?}, acknowledged version {}", predicate,
                                      it->second, fact.version));
      }
    }
    RETURN_IF_ERROR(facts->Close());
  }
  return CheckIndexes(path, kFactStrays, kFactQueries);
}

base::Status RunEpisodes(const stdfs::path& data, std::mt19937_64& rng) {
  const stdfs::path path = MemoryDir(data) / memory::kEpisodesFileName;
  ASSIGN_OR_RETURN(std::unique_ptr<memory::EpisodicStore> episodes, memory::NewEpisodicStore(path));
  RETURN_IF_ERROR(Encrypt(*episodes));
  const base::Context ctx = base::Context::Background();
  const uint64_t run = rng() % 1'000'000'000;
  for (uint64_t n = 0;; ++n) {
    memory::Episode episode;
    episode.session_id = fmt::format("s{}", run);
    episode.title = fmt::format("e-{}-{}", run, n);
    episode.event_type = "conversation";
    episode.content = Filler(episode.title, 512);
    RETURN_IF_ERROR(episodes->Record(ctx, episode));
    Ack("episode " + episode.title);
    if (rng() % 8 == 0) {
      // An episode that expires at once, and the purge that removes it.
      memory::Episode brief = episode;
      brief.title = fmt::format("brief-{}-{}", run, n);
      brief.expires_at = memory::SystemNow() - std::chrono::seconds(1);
      RETURN_IF_ERROR(episodes->Record(ctx, brief));
      RETURN_IF_ERROR(episodes->PurgeExpired(ctx));
      Ack("purged");
    }
    if (rng() % 16 == 0) {
      RETURN_IF_ERROR(ReopenUnmarked(episodes, path, memory::NewEpisodicStore));
      Ack("reopened");
    }
  }
}

base::Status VerifyEpisodes(const stdfs::path& data, const AckLines& acks) {
  const stdfs::path path = MemoryDir(data) / memory::kEpisodesFileName;
  // An episode may lack its full-text row as the kill left it (the record
  // stands alone when its row's write fails on its own, and the file then
  // loses its mark); a full-text row never lacks its episode.
  RETURN_IF_ERROR(CheckIndexes(path,
                               "SELECT COUNT(*) FROM episodes_fts t WHERE NOT EXISTS"
                               " (SELECT 1 FROM episodes e WHERE e.id = t.episode_id)",
                               kEpisodeQueries),
                  "as the kill left it");
  {
    ASSIGN_OR_RETURN(std::unique_ptr<memory::EpisodicStore> episodes,
                     memory::NewEpisodicStore(path));
    RETURN_IF_ERROR(Encrypt(*episodes));
    ASSIGN_OR_RETURN(std::vector<memory::Episode> all,
                     episodes->ExportAll(base::Context::Background()));
    std::map<std::string, std::string> stored;
    for (memory::Episode& e : all) stored[e.title] = std::move(e.content);
    for (const std::vector<std::string>& line : acks) {
      if (line[0] != "episode") continue;
      auto it = stored.find(line[1]);
      if (it == stored.end()) return base::Fail("acknowledged episode lost: " + line[1]);
      if (it->second != Filler(line[1], 512)) return base::Fail("episode not whole: " + line[1]);
    }
    RETURN_IF_ERROR(episodes->Close());
  }
  // Opening has given an episode that the kill left without its full-text
  // row a new one, so now both tables agree.
  return CheckIndexes(path, kEpisodeStrays, kEpisodeQueries);
}

}  // namespace desktop::crashloop
