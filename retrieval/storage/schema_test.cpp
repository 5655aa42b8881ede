// The file's schema on a new file, the migration of older files, and the
// repair of document names that hold a folder part.
#include "retrieval/storage/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/result_matchers.h"
#include "retrieval/storage/storage_fixture.h"

namespace retrieval::storage {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::StoreTest;

// Column names in table order. A failed lookup is reported as a test failure and gives an empty
// list, so the caller's comparison still runs.
std::vector<std::string> Columns(base::sqlite::Database& db, std::string_view table) {
  auto conn = db.Lock();
  auto info = conn->TableInfo(table);
  EXPECT_THAT(info, IsOk());
  std::vector<std::string> names;
  for (const auto& column : info.value_or(std::vector<base::sqlite::ColumnInfo>{})) {
    names.push_back(column.name);
  }
  return names;
}

TEST(PathBaseTest, KeepsTheLastPartOfEitherSlash) {
  EXPECT_EQ(PathBase("C:\\docs\\cell.pdf"), "cell.pdf");
  EXPECT_EQ(PathBase("notes/ch1.md"), "ch1.md");
  // Mixed slashes and trailing ones together: the end is stripped first, then the last separator
  // of either kind counts.
  EXPECT_EQ(PathBase("a/b\\c.pdf//"), "c.pdf");
  EXPECT_EQ(PathBase("plain.txt"), "plain.txt");
  EXPECT_EQ(PathBase("///"), "");
  EXPECT_EQ(PathBase(""), "");
}

TEST_F(StoreTest, NewFileGetsEveryTableAndIndex) {
  OpenStore();
  auto peer = Peer();
  EXPECT_THAT(Columns(*peer, "documents"),
              ElementsAre("id", "name", "file_path", "storage_path", "doc_type", "content_type",
                          "status", "error", "created_at", "updated_at"));
  EXPECT_THAT(Columns(*peer, "chunks"), ElementsAre("id", "document_id", "text", "chunk_index",
                                                    "page", "section", "embedding", "created_at"));
  EXPECT_THAT(Columns(*peer, "wiki_indexes"),
              ElementsAre("id", "title", "description", "created_at", "updated_at"));
  EXPECT_THAT(Columns(*peer, "wiki_entries"),
              ElementsAre("id", "index_id", "title", "body", "created_at", "updated_at"));
  // The idx_ prefix leaves out the indexes SQLite makes itself for the TEXT primary keys, and the
  // inner ORDER BY fixes the order of the joined names.
  EXPECT_EQ(QueryOne("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                     "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name)"),
            "idx_chunks_doc,idx_chunks_index,idx_docs_status,idx_wiki_entries_index");
  // WAL mode is recorded in the database file, so it outlasts the connection that set it.
  EXPECT_EQ(QueryOne("PRAGMA journal_mode"), "wal");
}

class MigrationTest : public StoreTest {
 protected:
  // A file as the first release wrote it: no storage_path, page or section,
  // NULL optional texts, and names that still hold their folders.
  void MakeOldFile() {
    std::filesystem::create_directories(path_.parent_path());
    auto peer = Peer();
    auto conn = peer->Lock();
    // In a raw string, and in SQL text, a backslash stands for itself, so d1 holds single
    // backslashes. d3 has a name with an empty PathBase, and d4 one without a folder.
    ASSERT_TRUE(conn->Exec(R"(
CREATE TABLE documents (id TEXT PRIMARY KEY, name TEXT NOT NULL, file_path TEXT NOT NULL,
  doc_type TEXT NOT NULL, content_type TEXT, status TEXT NOT NULL, error TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE chunks (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, text TEXT NOT NULL,
  chunk_index INTEGER NOT NULL, embedding BLOB, created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE);
INSERT INTO documents (id, name, file_path, doc_type, status) VALUES
  ('d1', 'C:\docs\cell.pdf', 'C:\docs\cell.pdf', 'textbook', 'indexed'),
  ('d2', 'notes/ch1.md', '/home/u/notes/ch1.md', 'notes', 'indexed'),
  ('d3', '///', '/x', 'generic', 'error'),
  ('d4', 'plain.txt', '/home/u/plain.txt', 'notes', 'indexed');
INSERT INTO chunks (id, document_id, text, chunk_index) VALUES ('d1-c0', 'd1', 'cell wall', 0);
)")
                    .has_value());
  }
};

TEST_F(MigrationTest, OldFileGainsColumnsLosesNullsAndGetsBaseNames) {
  MakeOldFile();
  OpenStore();
  auto peer = Peer();
  // ADD COLUMN appends, so storage_path comes last here but fourth in a new file. Queries
  // therefore have to name their columns instead of relying on table order.
  EXPECT_THAT(Columns(*peer, "documents"),
              ElementsAre("id", "name", "file_path", "doc_type", "content_type", "status", "error",
                          "created_at", "updated_at", "storage_path"));
  EXPECT_THAT(Columns(*peer, "chunks"), ElementsAre("id", "document_id", "text", "chunk_index",
                                                    "embedding", "created_at", "page", "section"));
  // The old rows left content_type and error NULL; storage_path did not exist and takes its
  // default.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM documents WHERE content_type IS NULL OR error IS NULL "
                     "OR storage_path IS NULL"),
            "0");
  // Joining with NULL gives NULL in SQL, so "0|" shows that both page and section hold values.
  EXPECT_EQ(QueryOne("SELECT page || '|' || section FROM chunks"), "0|");
  // d3 keeps "///" because its PathBase is empty and RepairDocumentNames leaves such names alone.
  EXPECT_EQ(
      QueryOne("SELECT group_concat(name, ',') FROM (SELECT name FROM documents ORDER BY id)"),
      "cell.pdf,ch1.md,///,plain.txt");

  // Rows of the old file read like new ones, CURRENT_TIMESTAMP times included.
  auto doc = store_->GetDocument("d1");
  ASSERT_THAT(doc, IsOk());
  ASSERT_TRUE(doc->has_value());
  EXPECT_EQ((*doc)->name, "cell.pdf");
  // The repair changes the name and leaves the path as stored.
  EXPECT_EQ((*doc)->file_path, "C:\\docs\\cell.pdf");
  EXPECT_GT((*doc)->created_at, Time{});
  // GetChunksByDocument skips rows with a NULL page or section, so a size of one also shows that
  // the new columns were filled.
  auto chunks = store_->GetChunksByDocument("d1");
  ASSERT_THAT(chunks, IsOk());
  ASSERT_EQ(chunks->size(), 1u);
  EXPECT_EQ((*chunks)[0].text, "cell wall");
}

TEST_F(MigrationTest, SecondOpenChangesNothing) {
  MakeOldFile();
  OpenStore();
  // A NULL in any joined column would drop that row from group_concat, so lost defaults would show
  // as well as changed texts.
  std::string before = QueryOne(
      "SELECT group_concat(id || name || storage_path || content_type || error, ';') FROM "
      "documents");
  // Destroying the store closes it, so the next OpenStore goes through the schema steps afresh.
  store_.reset();
  OpenStore();
  EXPECT_EQ(QueryOne("SELECT group_concat(id || name || storage_path || content_type || error, "
                     "';') FROM documents"),
            before);
  auto peer = Peer();
  // Six old columns plus page and section; the second open adds none.
  EXPECT_EQ(Columns(*peer, "chunks").size(), 8u);
}

// page exists before the open starts, so the first HasColumn check finds it and just storage_path
// and section are added.
TEST_F(MigrationTest, ColumnAddedByAnotherOpenerIsNoError) {
  MakeOldFile();
  {
    auto peer = Peer();
    auto conn = peer->Lock();
    ASSERT_THAT(conn->Exec("ALTER TABLE chunks ADD COLUMN page INTEGER DEFAULT 0"), IsOk());
  }
  OpenStore();
  auto peer = Peer();
  EXPECT_EQ(Columns(*peer, "chunks").size(), 8u);
}

TEST_F(StoreTest, SchemaFailureClosesTheFileAndGivesNoStore) {
  std::filesystem::create_directories(path_.parent_path());
  {
    auto peer = Peer();
    auto conn = peer->Lock();
    // A view in the way of the first table.
    ASSERT_THAT(conn->Exec("CREATE VIEW documents AS SELECT 1 AS id"), IsOk());
  }
  // CREATE TABLE IF NOT EXISTS passes over a view of the same name. The index on documents(status)
  // is what fails, since SQLite cannot index a view, and CreateTables gives that failure the same
  // prefix.
  auto opened = NewSQLiteStorage(path_, Options());
  ASSERT_THAT(opened, Not(IsOk()));
  // rfind with position 0 tests only the start of the message, so this is a prefix check.
  EXPECT_EQ(opened.error().message().rfind("failed to create table: ", 0), 0u)
      << opened.error().message();
}

TEST_F(StoreTest, FileThatIsNotADatabaseFailsToOpen) {
  std::filesystem::create_directories(path_.parent_path());
  {
    std::ofstream f(path_, std::ios::binary);
    ASSERT_TRUE(f.is_open());
    // A SQLite file begins with a fixed header text, so a page of "x" is refused as no database.
    f << std::string(4096, 'x');
  }
  auto opened = NewSQLiteStorage(path_, Options());
  ASSERT_THAT(opened, Not(IsOk()));
  // This prefix differs from the one of a schema failure: the file is turned away before
  // CreateTables runs.
  EXPECT_EQ(opened.error().message().rfind("failed to open database: ", 0), 0u)
      << opened.error().message();
}

}  // namespace
}  // namespace retrieval::storage
