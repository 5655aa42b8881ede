#include "clients/agent/desktop/internal/vocab/store.h"

#include <fmt/core.h>

#include "base/fs/directories.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::vocab {
namespace {

// Every statement may run again on an existing file.
constexpr base::sqlite::Sql kSchema = R"sql(
CREATE TABLE IF NOT EXISTS vocab_set (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  syllabus_id INTEGER NOT NULL DEFAULT 0,
  chapter_id INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL,
  lang TEXT NOT NULL DEFAULT 'en',
  source_ref TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_vocab_set_chapter ON vocab_set(syllabus_id, chapter_id);
CREATE TABLE IF NOT EXISTS vocab_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  set_id INTEGER NOT NULL REFERENCES vocab_set(id) ON DELETE CASCADE,
  word TEXT NOT NULL,
  word_key TEXT NOT NULL,
  meaning TEXT NOT NULL,
  example TEXT NOT NULL DEFAULT '',
  image TEXT NOT NULL DEFAULT '',
  ord INTEGER NOT NULL DEFAULT 0,
  UNIQUE(set_id, word_key)
);
CREATE INDEX IF NOT EXISTS idx_vocab_item_set ON vocab_item(set_id);
CREATE TABLE IF NOT EXISTS vocab_state (
  item_id INTEGER PRIMARY KEY REFERENCES vocab_item(id) ON DELETE CASCADE,
  stability REAL NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 5,
  next_review TEXT NOT NULL DEFAULT '',
  last_check TEXT NOT NULL DEFAULT '',
  correct INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  streak_ok INTEGER NOT NULL DEFAULT 0,
  streak_bad INTEGER NOT NULL DEFAULT 0,
  lapses INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  first_seen TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_vocab_state_due ON vocab_state(next_review);
CREATE TABLE IF NOT EXISTS vocab_check (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  set_id INTEGER NOT NULL REFERENCES vocab_set(id) ON DELETE CASCADE,
  mode TEXT NOT NULL,
  questions TEXT NOT NULL,
  answers TEXT NOT NULL DEFAULT '',
  verdicts TEXT NOT NULL DEFAULT '',
  item_count INTEGER NOT NULL DEFAULT 0,
  correct INTEGER NOT NULL DEFAULT 0,
  score INTEGER NOT NULL DEFAULT 0,
  max_score INTEGER NOT NULL DEFAULT 0,
  seconds INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'open',
  learning_record_id INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_vocab_check_set ON vocab_check(set_id);
)sql";

base::Status CreateSchema(base::sqlite::Connection& conn) {
  RETURN_IF_ERROR(conn.Exec(kSchema));
  // Files made before checks were reported lack the record id.
  return conn.AddColumnIfMissing("vocab_check", "learning_record_id", "INTEGER NOT NULL DEFAULT 0");
}

}  // namespace

base::Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& path,
                                                 StoreOptions options) {
  if (path.has_parent_path()) {
    // base/fs also makes folders past MAX_PATH on Windows.
    RETURN_IF_ERROR(base::fs::CreateDirectories(path.parent_path()), "vocabulary store: mkdir");
  }
  ASSIGN_OR_RETURN(auto db, base::sqlite::Database::Open(path), "vocabulary store: open");
  {
    auto guard = db->Lock();
    RETURN_IF_ERROR(guard->Ping(), "vocabulary store: ping");
    RETURN_IF_ERROR(CreateSchema(*guard), "vocabulary store: schema");
  }
  return std::unique_ptr<Store>(new Store(std::move(db), std::move(options)));
}

Store::~Store() {
  // Closing only releases the handle; there is nothing to report here.
  (void)Close();
}

base::Status Store::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  db_.reset();
  return base::Ok();
}

namespace {

std::mutex default_mu;  // guards default_store and default_data_dir
std::shared_ptr<Store> default_store;
std::function<base::Result<std::filesystem::path>()> default_data_dir;

}  // namespace

void SetDefaultDataDir(std::function<base::Result<std::filesystem::path>()> data_dir) {
  std::lock_guard<std::mutex> lock(default_mu);
  default_data_dir = std::move(data_dir);
}

base::Result<std::shared_ptr<Store>> Default() {
  std::lock_guard<std::mutex> lock(default_mu);
  if (default_store) return default_store;
  ASSIGN_OR_RETURN(auto dir, default_data_dir ? default_data_dir() : paths::DataDir(),
                   "vocabulary store: data dir");
  ASSIGN_OR_RETURN(std::unique_ptr<Store> store, Store::Open(dir / kFileName));
  default_store = std::move(store);
  return default_store;
}

base::Status CloseDefault() {
  std::lock_guard<std::mutex> lock(default_mu);
  if (!default_store) return base::Ok();
  std::shared_ptr<Store> store = std::move(default_store);
  default_store.reset();
  return store->Close();
}

}  // namespace desktop::vocab
