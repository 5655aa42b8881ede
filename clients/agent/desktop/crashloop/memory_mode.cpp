// Memory: facts added and updated through Apply, and episodes recorded, both
// in encrypted stores, as the memory engine keeps them.
#include <fmt/core.h>

#include <map>

#include "base/context/context.h"
#include "base/sqlite/database.h"
#include "base/sqlite/statement.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/memory/crypto.h"
#include "clients/agent/desktop/internal/memory/episode_store.h"
#include "clients/agent/desktop/internal/memory/fact_store.h"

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

// The file passes SQLite's own check and `count_strays` (records and
// full-text rows without their partner) finds none.
base::Status CheckIndexes(const stdfs::path& path, Sql count_strays) {
  ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db, base::sqlite::Database::Open(path));
  auto conn = db->Lock();
  ASSIGN_OR_RETURN(std::string check, QueryText(*conn, "PRAGMA integrity_check"));
  if (check != "ok") return base::Fail("integrity check: " + check);
  ASSIGN_OR_RETURN(std::string strays, QueryText(*conn, count_strays));
  if (strays != "0") return base::Fail(strays + " records and full-text rows without partner");
  return base::Ok();
}

}  // namespace

base::Status RunFacts(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<memory::FactStore> facts,
                   memory::NewFactStore(MemoryDir(data) / memory::kFactsFileName));
  RETURN_IF_ERROR(Encrypt(*facts));
  const base::Context ctx = base::Context::Background();
  const uint64_t run = rng() % 1'000'000'000;
  std::vector<std::pair<std::string, int>> mine;  // predicate, version
  for (uint64_t n = 0;; ++n) {
    memory::FactChange change;
    size_t which = 0;
    if (mine.empty() || rng() % 4 != 0) {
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
  {
    ASSIGN_OR_RETURN(std::unique_ptr<memory::FactStore> facts, memory::NewFactStore(path));
    RETURN_IF_ERROR(Encrypt(*facts));
    ASSIGN_OR_RETURN(std::vector<memory::Fact> all, facts->ExportAll(base::Context::Background()));
    std::map<std::string, std::string> stored;
    for (memory::Fact& f : all) stored[f.predicate] = std::move(f.object);
    std::map<std::string, int> acked;
    for (const std::vector<std::string>& line : acks) acked[line[1]] = std::stoi(line[2]);
    for (const auto& [predicate, version] : acked) {
      auto it = stored.find(predicate);
      if (it == stored.end()) return base::Fail("acknowledged fact lost: " + predicate);
      // The update after the last acknowledgement may have landed.
      if (it->second != fmt::format("topic {} version {}", predicate, version) &&
          it->second != fmt::format("topic {} version {}", predicate, version + 1)) {
        return base::Fail(fmt::format("fact {} holds {:?}, acknowledged version {}", predicate,
                                      it->second, version));
      }
    }
    RETURN_IF_ERROR(facts->Close());
  }
  return CheckIndexes(path,
                      "SELECT (SELECT COUNT(*) FROM facts f WHERE NOT EXISTS"
                      " (SELECT 1 FROM facts_fts t WHERE t.rowid = f.rowid))"
                      " + (SELECT COUNT(*) FROM facts_fts t WHERE NOT EXISTS"
                      " (SELECT 1 FROM facts f WHERE f.rowid = t.rowid))");
}

base::Status RunEpisodes(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<memory::EpisodicStore> episodes,
                   memory::NewEpisodicStore(MemoryDir(data) / memory::kEpisodesFileName));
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
  }
}

base::Status VerifyEpisodes(const stdfs::path& data, const AckLines& acks) {
  const stdfs::path path = MemoryDir(data) / memory::kEpisodesFileName;
  {
    ASSIGN_OR_RETURN(std::unique_ptr<memory::EpisodicStore> episodes,
                     memory::NewEpisodicStore(path));
    RETURN_IF_ERROR(Encrypt(*episodes));
    ASSIGN_OR_RETURN(std::vector<memory::Episode> all,
                     episodes->ExportAll(base::Context::Background()));
    std::map<std::string, std::string> stored;
    for (memory::Episode& e : all) stored[e.title] = std::move(e.content);
    for (const std::vector<std::string>& line : acks) {
      auto it = stored.find(line[1]);
      if (it == stored.end()) return base::Fail("acknowledged episode lost: " + line[1]);
      if (it->second != Filler(line[1], 512)) return base::Fail("episode not whole: " + line[1]);
    }
    RETURN_IF_ERROR(episodes->Close());
  }
  // An episode may lack its full-text row (it is written after the record and
  // the record stands alone when that fails); a full-text row never lacks its
  // episode.
  return CheckIndexes(path,
                      "SELECT COUNT(*) FROM episodes_fts t WHERE NOT EXISTS"
                      " (SELECT 1 FROM episodes e WHERE e.id = t.episode_id)");
}

}  // namespace desktop::crashloop
