// The store's operations on a real file: documents, filters and paging,
// chunks with vectors, wiki tables, busy files and closing.
#include "retrieval/storage/sqlite_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "base/testing/result_matchers.h"
#include "retrieval/storage/embedding_blob.h"
#include "retrieval/storage/storage_fixture.h"
#include "retrieval/storage/time_text.h"

namespace retrieval::storage {
namespace {

using ::base::testing::IsOk;
using testing::BaseTime;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::StoreTest;
using ::testing::UnorderedElementsAre;

// Keeps the order of the rows, so a matcher such as ElementsAre checks the store's sorting along
// with the names.
std::vector<std::string> Names(const std::vector<Document>& docs) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(d.name);
  return out;
}

std::vector<std::string> Ids(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.id);
  return out;
}

// --- documents ---

TEST_F(StoreTest, CreatedDocumentReadsBackWithItsIdAndTimes) {
  OpenStore();
  // The id is left unset here. The store draws one from its id source and writes it, with both
  // times, back into the caller's record, which is why d itself is checked below.
  Document d = NewDoc("cell.pdf", "textbook", "");
  d.storage_path = "/data/files/x/cell.pdf";
  d.created_at = BaseTime() - std::chrono::hours(100);  // overwritten by the store
  ASSERT_THAT(store_->CreateDocument(d), IsOk());
  EXPECT_EQ(d.id, "id-1");
  EXPECT_EQ(d.created_at, BaseTime());
  EXPECT_EQ(d.updated_at, BaseTime());
  // Reads the column as raw text, which pins the stored time format. A round trip through the
  // store alone would pass with whatever format the writer and reader agreed on.
  EXPECT_EQ(QueryOne("SELECT created_at FROM documents"), "2024-03-05 06:07:09 +0000 UTC");

  auto got = store_->GetDocument("id-1");
  ASSERT_THAT(got, IsOk());
  ASSERT_TRUE(got->has_value());
  // The outer level is the result of the read, the inner one says whether a row was found. An
  // unknown id is therefore a successful read with an empty optional, as the last lines of this
  // test show.
  const Document& back = **got;
  EXPECT_EQ(back.name, "cell.pdf");
  EXPECT_EQ(back.file_path, "/home/u/cell.pdf");
  EXPECT_EQ(back.storage_path, "/data/files/x/cell.pdf");
  EXPECT_EQ(back.doc_type, "textbook");
  EXPECT_EQ(back.content_type, ".md");
  EXPECT_EQ(back.status, "");
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.created_at, BaseTime());

  auto missing = store_->GetDocument("nope");
  ASSERT_THAT(missing, IsOk());
  EXPECT_FALSE(missing->has_value());
}

// An id set by the caller is kept and not replaced, so the second insert collides in the table and
// SQLite's own message comes through.
TEST_F(StoreTest, DuplicateDocumentIdFailsAndTheStoreGoesOn) {
  OpenStore();
  Document d = NewDoc("a.md");
  d.id = "fixed";
  ASSERT_THAT(store_->CreateDocument(d), IsOk());
  Document again = NewDoc("b.md");
  again.id = "fixed";
  auto done = store_->CreateDocument(again);
  ASSERT_THAT(done, Not(IsOk()));
  EXPECT_THAT(done.error().message(), ::testing::HasSubstr("UNIQUE constraint failed"));
  // Getting "id-1" shows two things: the writer still serves requests after a failed one, and the
  // two creates with a preset id took nothing from the id source.
  EXPECT_EQ(AddDoc(NewDoc("c.md")), "id-1");
}

TEST_F(StoreTest, StatusUpdateSetsStatusErrorAndUpdateTime) {
  OpenStore();
  std::string id = AddDoc(NewDoc("a.md", "notes", ""));
  ASSERT_THAT(store_->UpdateDocumentStatus(id, "error", "embed batch 0-3: boom"), IsOk());
  auto got = store_->GetDocument(id);
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->status, "error");
  EXPECT_EQ((*got)->error, "embed batch 0-3: boom");
  EXPECT_EQ((*got)->created_at, BaseTime());
  // The test clock moves on by one second from the create to the update. The update writes its own
  // time to updated_at and leaves created_at at the first reading.
  EXPECT_EQ((*got)->updated_at, BaseTime() + std::chrono::seconds(1));
  // An update that matches no row is a success, so callers cannot use this status to learn whether
  // the document exists.
  EXPECT_THAT(store_->UpdateDocumentStatus("missing", "indexed", ""), IsOk());
}

// Five documents that the filter tests tell apart: three are indexed, one has failed and one is
// parsing, and two are notes. Adding or reordering rows changes the expected lists and counts in
// the tests built on this class.
class ListTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    OpenStore();
    // Created one second apart, in this order.
    AddDoc(NewDoc("biology.pdf", "textbook", "indexed"));
    // This name and the next differ where SQL's LIKE has its wildcards, so a search that failed to
    // escape "%" or "_" would return both.
    AddDoc(NewDoc("100%_done.md", "notes", "indexed"));
    AddDoc(NewDoc("100 done.md", "notes", "error"));
    AddDoc(NewDoc("paper.docx", "generic", "indexed"));
    AddDoc(NewDoc("syllabus.pdf", "syllabus", "parsing"));
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed query is
  // recorded as a test failure and then gives an empty list, so a test that expects IsEmpty cannot
  // pass by way of an error.
  std::vector<std::string> List(DocumentQuery q) {
    auto docs = store_->ListDocuments(q);
    EXPECT_THAT(docs, IsOk());
    return docs ? Names(*docs) : std::vector<std::string>{};
  }
};

TEST_F(ListTest, NewestFirstWithPaging) {
  EXPECT_THAT(List({}), ElementsAre("syllabus.pdf", "paper.docx", "100 done.md", "100%_done.md",
                                    "biology.pdf"));
  EXPECT_THAT(List({.limit = 2}), ElementsAre("syllabus.pdf", "paper.docx"));
  EXPECT_THAT(List({.limit = 2, .offset = 2}), ElementsAre("100 done.md", "100%_done.md"));
  // No limit but an offset: the rest after the offset.
  EXPECT_THAT(List({.offset = 3}), ElementsAre("100%_done.md", "biology.pdf"));
  // An offset past the last row gives an empty page and no error.
  EXPECT_THAT(List({.offset = 10}), IsEmpty());
}

TEST_F(ListTest, EqualTimesFallBackToIdDescending) {
  OpenStore([this] {
    SQLiteStorageOptions o = Options();
    // A frozen clock gives both new documents the same created_at. One hour is well past the
    // seconds used in SetUp, so the pair sorts ahead of the five older rows and a limit of 2 shows
    // just the tie-break: "b" before "a".
    o.now = [] { return BaseTime() + std::chrono::hours(1); };
    return o;
  }());
  Document a = NewDoc("same-a.md");
  a.id = "a";
  Document b = NewDoc("same-b.md");
  b.id = "b";
  ASSERT_THAT(store_->CreateDocument(a), IsOk());
  ASSERT_THAT(store_->CreateDocument(b), IsOk());
  EXPECT_THAT(List({.limit = 2}), ElementsAre("same-b.md", "same-a.md"));
}

TEST_F(ListTest, SearchMatchesTheExactTextInNameOrPath) {
  // Taken as a LIKE pattern, "%_" would match every name that is not empty. Getting one row proves
  // that both signs are matched literally.
  EXPECT_THAT(List({.search = "%_"}), ElementsAre("100%_done.md"));
  // Blanks around the search text are dropped: no name or path here holds "100" with a blank on
  // both sides, yet two rows match.
  EXPECT_THAT(List({.search = " 100 "}), ElementsAre("100 done.md", "100%_done.md"));
  EXPECT_THAT(List({.search = "BIOLOGY"}), ElementsAre("biology.pdf"));
  EXPECT_THAT(List({.search = "/home/u/paper"}), ElementsAre("paper.docx"));
  // No name or path holds a backslash. The query must also succeed, which List checks, so a lone
  // backslash must not act as an unfinished escape.
  EXPECT_THAT(List({.search = "\\"}), IsEmpty());
}

TEST_F(ListTest, FiltersCombineAcrossKeysAndListValues) {
  DocumentQuery q;
  // Values under one key are alternatives, while different keys must all hold. The two types
  // select biology.pdf, 100%_done.md and 100 done.md; the status then drops the last one, which is
  // in error, leaving two.
  q.filters["type"] = {"textbook", "notes"};
  q.filters["status"] = {"indexed"};
  EXPECT_THAT(List(q), ElementsAre("100%_done.md", "biology.pdf"));
  auto count = store_->CountDocuments(q);
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 2);

  // Two keys of one column must both hold.
  q.filters["doc_type"] = {"notes"};
  // "type" and "doc_type" filter the same column. The first allows textbook or notes, the second
  // just notes, so their overlap drops biology.pdf. Neither key replaces the other.
  EXPECT_THAT(List(q), ElementsAre("100%_done.md"));

  DocumentQuery by_name;
  by_name.filters["name"] = {"paper.docx", "biology.pdf"};
  // A known key with an empty value list sets no condition. Were it read as "one of nothing", the
  // list would be empty.
  by_name.filters["path"] = {};
  EXPECT_THAT(List(by_name), ElementsAre("paper.docx", "biology.pdf"));
  DocumentQuery by_path;
  by_path.filters["file_path"] = {"/home/u/syllabus.pdf"};
  EXPECT_THAT(List(by_path), ElementsAre("syllabus.pdf"));

  // A value that would be SQL in a built string is only a value here.
  DocumentQuery hostile;
  // The second value looks like a list holding "indexed", but it is compared as one whole string
  // and so does not match the three indexed rows.
  hostile.filters["status"] = {"x') OR 1=1 --", "[\"indexed\"]"};
  EXPECT_THAT(List(hostile), IsEmpty());
}

TEST_F(ListTest, CountIgnoresPagingAndSharesTheChecks) {
  // Two names contain "done". Listing with offset 4 would give none of them, but the count covers
  // all matches, as a pager needs for its total.
  auto count = store_->CountDocuments({.search = "done", .limit = 1, .offset = 4});
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 2);

  DocumentQuery bad;
  // The key is checked even though its value list is empty. An empty list skips the condition for
  // a supported key, but does not excuse an unknown one.
  bad.filters["author"] = {};
  auto failed = store_->CountDocuments(bad);
  ASSERT_THAT(failed, Not(IsOk()));
  EXPECT_EQ(failed.error().message(),
            "unsupported document filter \"author\" (supported: status, type, name, path)");
  // A negative offset is refused with a message that names the value, and is not treated as zero.
  auto negative = store_->ListDocuments({.offset = -1});
  ASSERT_THAT(negative, Not(IsOk()));
  EXPECT_EQ(negative.error().message(), "offset must be >= 0, got -1");
}

TEST_F(ListTest, UnreadableRowsAreSkippedButASingleReadReportsThem) {
  {
    // The block ends the second connection before the store reads. Locals go in reverse order, so
    // the guard in conn is released before the database it belongs to is closed.
    auto peer = Peer();
    auto conn = peer->Lock();
    // The text in created_at cannot be read as a time, so this row fails when it is turned into a
    // Document, not when it is inserted.
    ASSERT_THAT(conn->Exec("INSERT INTO documents (id, name, file_path, doc_type, content_type, "
                           "status, error, created_at) VALUES ('bad', 'bad.md', '/b', 'notes', "
                           "'', 'indexed', '', 'last tuesday')"),
                IsOk());
    // This row has NULL in content_type, where the other rows hold text, and leaves out
    // created_at.
    ASSERT_THAT(conn->Exec("INSERT INTO documents (id, name, file_path, doc_type, content_type, "
                           "status, error) VALUES ('null', 'null.md', '/n', 'notes', NULL, "
                           "'indexed', '')"),
                IsOk());
  }
  EXPECT_EQ(List({}).size(), 5u);
  auto count = store_->CountDocuments({});
  ASSERT_THAT(count, IsOk());
  // The count takes in rows that cannot be read: 5 good ones plus 2 bad ones. A total can
  // therefore be larger than the number of documents that listing returns.
  EXPECT_EQ(*count, 7);
  auto bad = store_->GetDocument("bad");
  ASSERT_THAT(bad, Not(IsOk()));
  // A read by id must tell a damaged row from a missing one, so it fails with a parse error and
  // does not return an empty optional.
  EXPECT_EQ(bad.error().kind(), base::ErrorKind::kParse);
}

// --- chunks ---

TEST_F(StoreTest, ChunkBatchStoresVectorsAsBlobsWithOneTime) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  // A vector whose bytes hold zeros survives whole.
  std::vector<float> v = {0.0f, 1.0f, -0.5f, 3.25e-8f};
  std::vector<Chunk> batch = {NewChunk(doc, 0, "alpha", v), NewChunk(doc, 1, "beta"),
                              NewChunk(doc, 2, "gamma", {2.0f})};
  // Only this chunk needs a generated id. The document took "id-1", so the chunk is stored as
  // "id-2", which is checked after reading back.
  batch[1].id.clear();
  batch[2].page = 7;
  batch[2].section = "Intro";
  batch[0].created_at = BaseTime() - std::chrono::hours(5);  // not used
  ASSERT_THAT(store_->CreateChunks(batch), IsOk());
  EXPECT_TRUE(batch[1].id.empty()) << "the caller's record keeps its empty id";

  // An empty vector is stored as NULL and not as a blob of length zero, so SQL can pick out the
  // chunks that have a vector. The inner SELECT puts the rows in index order before they are
  // joined.
  EXPECT_EQ(QueryOne("SELECT group_concat(typeof(embedding), ',') FROM "
                     "(SELECT embedding FROM chunks ORDER BY chunk_index)"),
            "blob,null,blob");
  // Four floats of 4 bytes each. The first float is 0.0, whose bytes are all zero, so a value
  // bound as a C string would have come out shorter.
  EXPECT_EQ(QueryOne("SELECT length(embedding) FROM chunks WHERE chunk_index = 0"), "16");
  EXPECT_EQ(QueryOne("SELECT count(DISTINCT created_at) FROM chunks"), "1");

  auto chunks = store_->GetChunksByDocument(doc);
  ASSERT_THAT(chunks, IsOk());
  ASSERT_EQ(chunks->size(), 3u);
  // Exact equality is right here: the floats are stored as their bytes, with no rounding through
  // decimal text.
  EXPECT_EQ((*chunks)[0].embedding, v);
  EXPECT_TRUE((*chunks)[1].embedding.empty());
  EXPECT_EQ((*chunks)[1].id, "id-2");
  EXPECT_EQ((*chunks)[2].page, 7);
  EXPECT_EQ((*chunks)[2].section, "Intro");
  EXPECT_EQ((*chunks)[0].created_at, (*chunks)[2].created_at);
  // The document used the first clock reading, so the batch has a later one. This also rules out
  // the time five hours earlier that was set on the first chunk.
  EXPECT_GT((*chunks)[0].created_at, BaseTime());
}

TEST_F(StoreTest, ChunksOfADocumentComeInIndexOrder) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  std::string other = AddDoc(NewDoc("b.md"));
  // The batch is out of index order and mixed with a chunk of another document, so insertion order
  // cannot give the expected result by chance.
  ASSERT_THAT(store_->CreateChunks({NewChunk(doc, 2, "two"), NewChunk(other, 0, "x"),
                                    NewChunk(doc, 0, "zero"), NewChunk(doc, 1, "one")}),
              IsOk());
  auto chunks = store_->GetChunksByDocument(doc);
  ASSERT_THAT(chunks, IsOk());
  EXPECT_THAT(Ids(*chunks), ElementsAre(doc + "-c0", doc + "-c1", doc + "-c2"));

  auto one = store_->GetChunkByIndex(doc, 1);
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ((*one)->text, "one");
  auto none = store_->GetChunkByIndex(doc, 9);
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());

  auto count = store_->CountChunksByDocument(doc);
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 3);
  auto all = store_->CountChunks();
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ(*all, 4);
}

TEST_F(StoreTest, ChunksByIdComeInTheAskedOrderWithGapsForUnknownOnes) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  Chunk with_vector = NewChunk(doc, 0, "zero", {0.5f, -2.0f});
  with_vector.section = "Intro";
  ASSERT_THAT(store_->CreateChunks({with_vector, NewChunk(doc, 1, "one")}), IsOk());
  {
    // With foreign keys enforced, this insert would be refused, because no document "ghost"
    // exists. A connection without them is the way to make such a row.
    auto peer = Peer(/*foreign_keys=*/false);
    auto conn = peer->Lock();
    ASSERT_TRUE(conn->Exec("INSERT INTO chunks (id, document_id, text, chunk_index, created_at) "
                           "VALUES ('orphan', 'ghost', 'x', 0, '2024-01-01 00:00:00')")
                    .has_value());
  }
  // The views in ids point into these strings, so the strings need names that outlive the call. A
  // view of a temporary such as doc + "-c0" would dangle.
  const std::string c0 = doc + "-c0", c1 = doc + "-c1";
  std::vector<std::string_view> ids = {c1, "nope", c0, "orphan", c1};
  auto got = store_->GetChunksById(ids);
  ASSERT_THAT(got, IsOk());
  // The result has one place for each asked id, at the same position. An id that is asked twice,
  // as c1 is, gets its chunk in both places, and callers can pair the two lists by index.
  ASSERT_EQ(got->size(), ids.size());
  ASSERT_TRUE((*got)[0].has_value());
  EXPECT_EQ((*got)[0]->text, "one");
  EXPECT_FALSE((*got)[1].has_value());
  ASSERT_TRUE((*got)[2].has_value());
  EXPECT_EQ((*got)[2]->text, "zero");
  EXPECT_EQ((*got)[2]->section, "Intro");
  EXPECT_EQ((*got)[2]->embedding, with_vector.embedding);
  EXPECT_FALSE((*got)[3].has_value()) << "a chunk whose document is gone";
  ASSERT_TRUE((*got)[4].has_value());
  EXPECT_EQ((*got)[4]->id, c1);

  auto none = store_->GetChunksById({});
  ASSERT_THAT(none, IsOk());
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(StoreTest, BatchWithAMissingDocumentStoresNothing) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  auto done = store_->CreateChunks(
      {NewChunk(doc, 0, "kept?"), NewChunk("ghost", 0, "orphan"), NewChunk(doc, 1, "kept?")});
  ASSERT_THAT(done, Not(IsOk()));
  EXPECT_THAT(done.error().message(), ::testing::HasSubstr("FOREIGN KEY constraint failed"));
  // The first chunk was valid and came before the bad one, so a count of zero shows that the whole
  // transaction was rolled back.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks"), "0");

  // Storing the same ids twice fails too, as a whole.
  ASSERT_THAT(store_->CreateChunks({NewChunk(doc, 0, "a")}), IsOk());
  // The first chunk is new and the second repeats a stored id. The failure of the second undoes
  // the first, so the count stays at 1.
  EXPECT_THAT(store_->CreateChunks({NewChunk(doc, 1, "b"), NewChunk(doc, 0, "a")}), Not(IsOk()));
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks"), "1");
}

TEST_F(StoreTest, EmptyBatchIsNoRequest) {
  OpenStore();
  EXPECT_THAT(store_->CreateChunks({}), IsOk());
  // Only what follows the close matters here.
  store_->Close().IgnoreError();
  // A batch with chunks would be refused after Close. Success here shows that an empty one returns
  // before it reaches the writer's queue.
  EXPECT_THAT(store_->CreateChunks({}), IsOk());
}

TEST_F(StoreTest, SingleChunkKeepsASetTimeAndFillsAnUnsetOne) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  Chunk set = NewChunk(doc, 0, "set");
  set.created_at = BaseTime() - std::chrono::hours(1);
  ASSERT_THAT(store_->CreateChunk(set), IsOk());
  Chunk unset = NewChunk(doc, 1, "unset", {1.0f});
  unset.id.clear();
  // Unlike CreateChunks, which takes its records as const, this call writes the generated id and
  // time back into the caller's chunk.
  ASSERT_THAT(store_->CreateChunk(unset), IsOk());
  EXPECT_EQ(unset.id, "id-2");
  // Just one second after the document's time: the chunk that came with its own time used up no
  // clock reading. Had it used one, this would be two seconds.
  EXPECT_EQ(unset.created_at, BaseTime() + std::chrono::seconds(1));

  auto chunks = store_->GetChunksByDocument(doc);
  ASSERT_THAT(chunks, IsOk());
  ASSERT_EQ(chunks->size(), 2u);
  EXPECT_EQ((*chunks)[0].created_at, BaseTime() - std::chrono::hours(1));
  EXPECT_EQ((*chunks)[1].embedding, std::vector<float>{1.0f});
}

TEST_F(StoreTest, AllChunksAreThoseWithVectorsOfLiveDocuments) {
  OpenStore();
  std::string kept = AddDoc(NewDoc("kept.md"));
  std::string gone = AddDoc(NewDoc("gone.md"));
  std::vector<Chunk> batch;
  for (int i = 0; i < 12; ++i) batch.push_back(NewChunk(gone, i, "g", {1.0f, 2.0f}));
  batch.push_back(NewChunk(kept, 0, "with vector", {0.5f}));
  batch.push_back(NewChunk(kept, 1, "without vector"));
  ASSERT_THAT(store_->CreateChunks(batch), IsOk());

  auto deleted = store_->DeleteDocument(gone);
  ASSERT_THAT(deleted, IsOk());
  // The number returned counts the deleted chunks, not the document row. Deleting the same
  // document again succeeds with 0.
  EXPECT_EQ(*deleted, 12);
  auto again = store_->DeleteDocument(gone);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, 0);
  auto doc = store_->GetDocument(gone);
  ASSERT_THAT(doc, IsOk());
  EXPECT_FALSE(doc->has_value());

  auto all = store_->GetAllChunks();
  ASSERT_THAT(all, IsOk());
  // The twelve chunks of the deleted document are gone, and the second chunk of the kept one is
  // left out because it has no vector.
  EXPECT_THAT(Ids(*all), ElementsAre(kept + "-c0"));
}

TEST_F(StoreTest, OrphanChunksAreCountedHiddenAndDeleted) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  ASSERT_THAT(store_->CreateChunks({NewChunk(doc, 0, "live", {1.0f})}), IsOk());
  {
    // An older program without foreign keys left chunks behind.
    auto peer = Peer(/*foreign_keys=*/false);
    auto conn = peer->Lock();
    // The first orphan has a vector and the second has none. The first would show up in
    // GetAllChunks if that call looked just at vectors, and its text "x" would match the keyword
    // search below. Both count as orphans.
    ASSERT_TRUE(conn->Exec("INSERT INTO chunks (id, document_id, text, chunk_index, embedding, "
                           "created_at) VALUES ('o1', 'ghost', 'x', 0, x'0000803f', "
                           "'2024-01-01 00:00:00'), ('o2', 'ghost', 'y', 1, NULL, "
                           "'2024-01-01 00:00:00')")
                    .has_value());
  }
  auto orphans = store_->CountOrphanChunks();
  ASSERT_THAT(orphans, IsOk());
  EXPECT_EQ(*orphans, 2);
  auto all = store_->GetAllChunks();
  ASSERT_THAT(all, IsOk());
  EXPECT_THAT(Ids(*all), ElementsAre(doc + "-c0"));
  auto keyword = store_->SearchByKeyword("x", 10);
  ASSERT_THAT(keyword, IsOk());
  EXPECT_THAT(*keyword, IsEmpty());

  auto deleted = store_->DeleteOrphanChunks();
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, 2);
  // Two orphans removed from three rows: the chunk of the live document must stay.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks"), "1");
}

TEST_F(StoreTest, ScanInPartsGivesWhatGetAllChunksGives) {
  OpenStore();
  std::string a = AddDoc(NewDoc("a.md"));
  std::string b = AddDoc(NewDoc("b.md"));
  std::vector<Chunk> chunks;
  // Alternates two documents and varies page and section, including empty sections, so a field
  // read from the wrong row or column shows up in the comparison below.
  for (int i = 0; i < 40; ++i) {
    chunks.push_back(NewChunk(i % 2 == 0 ? a : b, i, "text " + std::to_string(i),
                              {static_cast<float>(i), -1.5f, 0.25f}));
    chunks.back().page = i % 5;
    chunks.back().section = i % 3 == 0 ? "" : "part " + std::to_string(i % 3);
  }
  chunks[7].embedding.clear();  // no vector: not scanned
  ASSERT_THAT(store_->CreateChunks(chunks), IsOk());
  {
    // Gaps in the row numbers, an orphan and a vector of broken length.
    auto peer = Peer(/*foreign_keys=*/false);
    auto conn = peer->Lock();
    // Removes ten neighbouring rows, so ranges cut by row number hold uneven numbers of rows. The
    // scan has to cope with ranges that are thin or empty.
    ASSERT_TRUE(conn->Exec("DELETE FROM chunks WHERE chunk_index BETWEEN 10 AND 19").has_value());
    ASSERT_TRUE(conn->Exec("INSERT INTO chunks (id, document_id, text, chunk_index, embedding, "
                           "created_at) VALUES ('o1', 'ghost', 'x', 0, x'0000803f', "
                           "'2024-01-01 00:00:00')")
                    .has_value());
    // Three bytes do not make a whole float. The test does not say what should become of such a
    // row, just that the scan and GetAllChunks treat it alike.
    ASSERT_TRUE(
        conn->Exec("UPDATE chunks SET embedding = x'000080' WHERE chunk_index = 21").has_value());
  }
  auto all = store_->GetAllChunks();
  ASSERT_THAT(all, IsOk());

  // One part is the unsplit case, and 64 is more than the 31 rows left in the table, so some parts
  // may get nothing.
  for (unsigned parts : {1u, 3u, 8u, 64u}) {
    SCOPED_TRACE(parts);
    std::vector<std::vector<Chunk>> by_part(parts);
    std::mutex mu;
    ASSERT_THAT(store_->ScanChunksWithVectors(parts,
                                              [&](unsigned part, const ChunkRow& row) {
                                                // Builds a chunk that owns its text and vector,
                                                // because by_part is read after the callback has
                                                // returned. It is built before the lock is taken,
                                                // which keeps the locked section short.
                                                Chunk chunk{
                                                    .id = std::string(row.id),
                                                    .document_id = std::string(row.document_id),
                                                    .text = std::string(row.text),
                                                    .index = row.index,
                                                    .page = row.page,
                                                    .section = std::string(row.section),
                                                    .embedding = BytesToFloat32s(row.vector_bytes),
                                                    .created_at = row.created_at};
                                                std::lock_guard lock(mu);
                                                // Guards the index on the next line. In a callback
                                                // this ASSERT leaves just the callback, not the
                                                // test, so the scan goes on after a failure.
                                                ASSERT_LT(part, parts);
                                                by_part[part].push_back(std::move(chunk));
                                              }),
                IsOk());
    // Joining the parts by rising number must give the order of GetAllChunks. That needs both
    // ordered ranges and ordered visits within each part; the parts may still run at the same
    // time, since each fills its own list.
    std::vector<Chunk> scanned;
    for (auto& run : by_part) {
      for (Chunk& c : run) scanned.push_back(std::move(c));
    }
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(scanned.size(), all->size());
    for (size_t i = 0; i < scanned.size(); ++i) {
      EXPECT_EQ(scanned[i].id, (*all)[i].id);
      EXPECT_EQ(scanned[i].document_id, (*all)[i].document_id);
      EXPECT_EQ(scanned[i].text, (*all)[i].text);
      EXPECT_EQ(scanned[i].index, (*all)[i].index);
      EXPECT_EQ(scanned[i].page, (*all)[i].page);
      EXPECT_EQ(scanned[i].section, (*all)[i].section);
      EXPECT_EQ(scanned[i].embedding, (*all)[i].embedding);
      EXPECT_EQ(scanned[i].created_at, (*all)[i].created_at);
    }
  }
}

TEST_F(StoreTest, ScanOfFewRowsTakesFewRanges) {
  SQLiteStorageOptions options = Options();
  // The default of 2048 is far above the 40 rows used here, so a lower bound is needed for the
  // scan to split at all.
  options.min_scan_range_rows = 16;
  OpenStore(options);
  std::string doc = AddDoc(NewDoc("a.md"));
  std::vector<Chunk> chunks;
  for (int i = 0; i < 40; ++i) chunks.push_back(NewChunk(doc, i, "t", {1.0f}));
  ASSERT_THAT(store_->CreateChunks(chunks), IsOk());
  // 40 row numbers in ranges of at least 16: three, though eight are asked.
  std::mutex mu;
  std::set<unsigned> parts;
  int rows = 0;
  ASSERT_THAT(store_->ScanChunksWithVectors(8,
                                            [&](unsigned part, const ChunkRow&) {
                                              // The visitor may be called from several threads at
                                              // once, and neither the set nor the counter can take
                                              // that without the lock.
                                              std::lock_guard lock(mu);
                                              parts.insert(part);
                                              ++rows;
                                            }),
              IsOk());
  // Forty calls for forty rows: the ranges neither overlap nor leave a row out.
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(parts.size(), 3u);
}

TEST_F(StoreTest, ScanOfAnEmptyStoreVisitsNothing) {
  OpenStore();
  bool visited = false;
  ASSERT_THAT(store_->ScanChunksWithVectors(4, [&](unsigned, const ChunkRow&) { visited = true; }),
              IsOk());
  EXPECT_FALSE(visited);
}

TEST_F(StoreTest, KeywordSearchTakesPercentAndUnderscoreAsWildcards) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  ASSERT_TRUE(
      store_
          ->CreateChunks({NewChunk(doc, 0, "The Cell Membrane controls entry."),
                          NewChunk(doc, 1, "membrane of the cell"), NewChunk(doc, 2, "abc and a_c"),
                          NewChunk(doc, 3, "abc only"), NewChunk(doc, 4, "growth of 50% per year"),
                          NewChunk(doc, 5, "光合作用发生在叶绿体中"),
                          NewChunk(doc, 6, "path C:\\data\\x")})
          .has_value());
  auto find = [&](std::string_view keyword, int64_t limit = 50) {
    auto found = store_->SearchByKeyword(keyword, limit);
    EXPECT_THAT(found, IsOk());
    std::vector<std::string> ids = found ? Ids(*found) : std::vector<std::string>{};
    // Sorting takes the order of the search results out of the comparison, so these cases check
    // which chunks match and not how they are ranked.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // The result must be in text order to equal the sorted output of find. Rising single digits
  // satisfy that; "-c10" would sort before "-c2".
  auto ids = [&](std::initializer_list<int> indexes) {
    std::vector<std::string> out;
    for (int i : indexes) out.push_back(doc + "-c" + std::to_string(i));
    return out;
  };
  // Letter case does not matter, but word order does: "cell membrane" finds "The Cell Membrane"
  // and not "membrane of the cell". "a_c" also finds "abc", because "_" stands for the "b".
  struct Case {
    std::string keyword;
    std::vector<std::string> want;
  } cases[] = {
      {"cell membrane", ids({0})},
      {"a_c", ids({2, 3})},  // "_" is any one character
      {"50%", ids({4})},
      {"%", ids({0, 1, 2, 3, 4, 5, 6})},  // "%" is any text
      {"cell%entry", ids({0})},
      {"c_ll", ids({0, 1})},
      {"作_", ids({5})},
      {"\\data\\", ids({6})},  // a backslash is an ordinary character
      {"nowhere", {}},
      {"'; DROP TABLE chunks; --", {}},  // the keyword stays a bound value
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.keyword), c.want) << c.keyword;
  // Two chunks contain "abc", so a single result shows that the limit is applied.
  EXPECT_EQ(find("abc", 1).size(), 1u);
  EXPECT_EQ(find("").size(), 7u);
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks"), "7");
}

TEST_F(StoreTest, AverageTextLengthCountsCharacters) {
  OpenStore();
  auto empty = store_->AvgChunkTextLength();
  ASSERT_THAT(empty, IsOk());
  // SQL's average over no rows is NULL, so the store has to turn the empty table into 0 for its
  // callers.
  EXPECT_EQ(*empty, 0.0);
  std::string doc = AddDoc(NewDoc("a.md"));
  ASSERT_THAT(store_->CreateChunks({NewChunk(doc, 0, "abcd"), NewChunk(doc, 1, "细胞")}), IsOk());
  auto avg = store_->AvgChunkTextLength();
  ASSERT_THAT(avg, IsOk());
  // Characters are 4 and 2, which average 3. Counting UTF-8 bytes would give 4 and 6, an average
  // of 5.
  EXPECT_DOUBLE_EQ(*avg, 3.0);
}

// --- wiki ---

TEST_F(StoreTest, WikiIndexesAndEntries) {
  OpenStore();
  WikiIndex biology{.title = "Biology", .description = "cells"};
  WikiIndex algebra{.title = "Algebra"};
  ASSERT_THAT(store_->CreateWikiIndex(biology), IsOk());
  ASSERT_THAT(store_->CreateWikiIndex(algebra), IsOk());
  EXPECT_EQ(biology.id, "id-1");

  WikiEntry first{.index_id = biology.id, .title = "Cell", .body = "unit of life"};
  WikiEntry second{.index_id = biology.id, .title = "Membrane", .body = "boundary"};
  ASSERT_THAT(store_->CreateWikiEntry(first), IsOk());
  ASSERT_THAT(store_->CreateWikiEntry(second), IsOk());
  WikiEntry stray{.index_id = "missing", .title = "x", .body = "y"};
  // An entry must belong to an existing index. Without this rule entries could be stored that no
  // index lists.
  EXPECT_THAT(store_->CreateWikiEntry(stray), Not(IsOk()));

  auto indexes = store_->ListWikiIndexes();
  ASSERT_THAT(indexes, IsOk());
  ASSERT_EQ(indexes->size(), 2u);
  EXPECT_EQ((*indexes)[0].title, "Algebra");
  EXPECT_EQ((*indexes)[1].description, "cells");

  auto entries = store_->ListWikiEntries(biology.id);
  ASSERT_THAT(entries, IsOk());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].title, "Membrane");  // newest first

  first.title = "Cell (biology)";
  first.body = "the unit of life";
  // The row is found by the id that CreateWikiEntry wrote into the record, so the same object can
  // be changed and passed back.
  ASSERT_THAT(store_->UpdateWikiEntry(first), IsOk());
  auto updated = store_->GetWikiEntry(first.id);
  ASSERT_TRUE(updated.has_value() && updated->has_value());
  EXPECT_EQ((*updated)->title, "Cell (biology)");
  EXPECT_EQ((*updated)->body, "the unit of life");
  EXPECT_GT((*updated)->updated_at, (*updated)->created_at);
  WikiEntry no_id{.title = "t"};
  auto refused = store_->UpdateWikiEntry(no_id);
  ASSERT_THAT(refused, Not(IsOk()));
  // A missing id is refused with its own message. It could match no row, and the change would
  // otherwise be lost without notice.
  EXPECT_EQ(refused.error().message(), "entry id is required");

  ASSERT_THAT(store_->DeleteWikiEntry(second.id), IsOk());
  // Deleting an unknown entry succeeds, so a repeated delete does no harm.
  ASSERT_THAT(store_->DeleteWikiEntry("missing"), IsOk());
  ASSERT_THAT(store_->DeleteWikiIndex(biology.id), IsOk());
  auto gone = store_->GetWikiIndex(biology.id);
  ASSERT_THAT(gone, IsOk());
  EXPECT_FALSE(gone->has_value());
  // This entry was not deleted by itself, so it must have gone with its index. The other index is
  // checked last to show that the delete reached no further.
  auto entry_gone = store_->GetWikiEntry(first.id);
  ASSERT_THAT(entry_gone, IsOk());
  EXPECT_FALSE(entry_gone->has_value());
  auto kept = store_->GetWikiIndex(algebra.id);
  ASSERT_TRUE(kept.has_value() && kept->has_value());
}

// --- ids ---

TEST_F(StoreTest, DefaultIdsAreLowerCaseVersion4Uuids) {
  SQLiteStorageOptions o = Options();
  // With no id source given, the store uses its own generator. The other tests keep the counting
  // source so that they can name ids in advance.
  o.new_id = nullptr;
  OpenStore(std::move(o));
  Document d = NewDoc("a.md");
  ASSERT_THAT(store_->CreateDocument(d), IsOk());
  // The fixed 4 opening the third group is the UUID version, and the fourth group opens with 8, 9,
  // a or b for the variant. regex_match covers the whole string, so extra characters fail as well.
  EXPECT_TRUE(std::regex_match(
      d.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << d.id;
}

TEST_F(StoreTest, FailingIdSourceFailsTheWrite) {
  SQLiteStorageOptions o = Options();
  o.new_id = []() -> base::Result<std::string> { return base::Fail("random source failed"); };
  OpenStore(std::move(o));
  Document d = NewDoc("a.md");
  auto done = store_->CreateDocument(d);
  ASSERT_THAT(done, Not(IsOk()));
  // The store puts "new id: " before the source's own message, and the insert is not made.
  EXPECT_EQ(done.error().message(), "new id: random source failed");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM documents"), "0");
}

// --- a busy file ---

class BusyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    OpenWithRetryStep(std::chrono::milliseconds(2));
    doc_ = AddDoc(NewDoc("a.md"));
    ASSERT_THAT(store_->CreateChunks({NewChunk(doc_, 0, "x")}), IsOk());
    // Opened after the data is in place. It is a connection of its own, so its lock shuts out the
    // store's writer as another program's would.
    holder_ = Peer();
  }
  // Opens the store again (the file stays) with short lock waits and
  // pauses of `step` units between re-runs.
  void OpenWithRetryStep(std::chrono::milliseconds step) {
    SQLiteStorageOptions o = Options();
    // SQLite itself waits this long for a lock before it reports the file as busy. The default of
    // five seconds for each attempt would make these tests very slow.
    o.busy_timeout = std::chrono::milliseconds(5);
    o.busy_retry_step = step;
    OpenStore(std::move(o));
  }
  // Another connection takes the file's write lock.
  void Lock() {
    holder_conn_.emplace(holder_->Lock());
    // An immediate transaction takes the write lock at its start; a deferred one would take none
    // until its first write, and the store would not be blocked.
    auto tx = (*holder_conn_)->Begin(base::sqlite::TransactionMode::kImmediate);
    ASSERT_THAT(tx, IsOk());
    tx_.emplace(std::move(*tx));
  }
  // The transaction has to end while its connection is still held, so tx_ goes first. This
  // reverses the order in Lock.
  void Unlock() {
    tx_.reset();
    holder_conn_.reset();
  }

  std::string doc_;
  // The order of these three members matters: they are destroyed from the last to the first, so a
  // test that stops while locked still ends the transaction, then the guard, then the database.
  std::unique_ptr<base::sqlite::Database> holder_;
  std::optional<base::sqlite::Database::Guard> holder_conn_;
  std::optional<base::sqlite::Transaction> tx_;
};

TEST_F(BusyTest, TransactionsAreRetriedThenGiveUp) {
  Lock();
  // Six attempts have five pauses between them, of 1 to 5 units. At 2 ms a unit that is 30 ms,
  // plus up to about 5 ms of lock waiting in each attempt.
  auto deleted = store_->DeleteDocument(doc_);
  ASSERT_THAT(deleted, Not(IsOk()));
  EXPECT_EQ(deleted.error().message(),
            "database stayed locked after 6 attempts: database is locked");
  // Plain inserts are not retried.
  Document d = NewDoc("b.md");
  auto created = store_->CreateDocument(d);
  ASSERT_THAT(created, Not(IsOk()));
  // SQLite's bare message, without the count of attempts, shows that this insert was tried once.
  EXPECT_EQ(created.error().message(), "database is locked");
  Unlock();

  auto retried = store_->DeleteDocument(doc_);
  ASSERT_THAT(retried, IsOk());
  // The chunk is still there to be counted, so the failed attempts left nothing half deleted.
  EXPECT_EQ(*retried, 1);
}

TEST_F(BusyTest, RetrySucceedsOnceTheLockIsGone) {
  // Pauses long enough that the retries outlast a slow machine's delay in
  // letting go of the lock.
  OpenWithRetryStep(std::chrono::milliseconds(100));
  // With units of 100 ms the pauses add up to 1.5 seconds, while the lock is held for roughly 15
  // ms.
  Lock();
  auto deleting = std::async(std::launch::async, [&] { return store_->DeleteDocument(doc_); });
  // Gives the delete time to run into the lock, so that it has to be re-run. If the thread starts
  // late, the delete simply succeeds at once and the test still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  Unlock();
  auto deleted = deleting.get();
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, 1);
}

// --- closing ---

TEST_F(StoreTest, WritesAfterCloseFailAtOnceAndReadsFail) {
  OpenStore();
  std::string doc = AddDoc(NewDoc("a.md"));
  ASSERT_THAT(store_->Close(), IsOk());
  // Closing twice is allowed, and the second call returns the outcome of the first.
  ASSERT_THAT(store_->Close(), IsOk());

  Document d = NewDoc("b.md");
  auto created = store_->CreateDocument(d);
  ASSERT_THAT(created, Not(IsOk()));
  EXPECT_EQ(created.error().message(), "storage closed");
  auto deleted = store_->DeleteDocument(doc);
  ASSERT_THAT(deleted, Not(IsOk()));
  EXPECT_EQ(deleted.error().message(), "storage closed");
  EXPECT_THAT(store_->UpdateDocumentStatus(doc, "x", ""), Not(IsOk()));
  WikiIndex w{.title = "t"};
  EXPECT_THAT(store_->CreateWikiIndex(w), Not(IsOk()));

  auto read = store_->GetDocument(doc);
  ASSERT_THAT(read, Not(IsOk()));
  // Reads do not pass through the write queue, so they fail with the message of the closed
  // database and not with "storage closed".
  EXPECT_EQ(read.error().message(), "database is closed");
  auto count = store_->CountChunks();
  ASSERT_THAT(count, Not(IsOk()));
  // Some reads add what they were doing before the cause. Code that compares messages must allow
  // for this prefix.
  EXPECT_EQ(count.error().message(), "count chunks: database is closed");
}

}  // namespace
}  // namespace retrieval::storage
