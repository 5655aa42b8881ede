// Importing and indexing real documents against a loopback embeddings
// endpoint: the side files, the stored chunks, calibration, failures and
// resumption.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "base/testing/tree_paths.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

namespace desktop::knowledge {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;

using ::testing::ElementsAre;
using testing::EmbeddingsEndpoint;
using ::testing::HasSubstr;
using testing::InFlight;
using testing::Paragraphs;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::Reply;
using testing::ServiceTest;
using ::testing::StartsWith;
using testing::WriteFile;

std::string Docx(const std::string& text) {
  return engine::docparse::testing::MakeZip(
      {{"word/document.xml",
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>" + text +
            "</w:t></w:r></w:p></w:body></w:document>"}});
}

// True when the request's first passage is chunk `i` of a Paragraphs(n, 200)
// document: chunk i ends with paragraph i's last word.
bool BatchOfChunk(const RecordedRequest& r, int i) {
  std::vector<std::string> inputs = testing::RequestInputs(r);
  return !inputs.empty() && inputs.front().ends_with("w" + std::to_string(i) + "x199");
}

class IndexTest : public ServiceTest {
 protected:
  uint64_t FileSize(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::file_size(p, ec);
  }
  stdfs::path Dir(const Document& d) { return service_->DocumentDir(d.id); }
  EmbeddingsEndpoint endpoint_;
};

TEST_F(IndexTest, MarkdownIsCopiedChunkedEmbeddedAndStored) {
  service_->SetEmbedder(endpoint_.Embedder());
  std::string path =
      Source("Cells.md", "# Cells\n\nThe cell membrane <controls> what enters & leaves.");
  ImportOutcome out = Import(path);
  ASSERT_THAT(out.status, IsOk());
  const Document& d = out.document;
  EXPECT_EQ(d.status, "indexed");
  EXPECT_EQ(d.name, "Cells.md");
  EXPECT_EQ(d.doc_type, "notes");
  EXPECT_EQ(d.content_type, ".md");
  EXPECT_EQ(d.file_path, path);
  EXPECT_EQ(d.storage_path, (Dir(d) / "Cells.md").string());
  EXPECT_EQ(ReadFile(d.storage_path), ReadFile(path));

  // One chunk, its vector calibrated to the endpoint's 16 components.
  EXPECT_EQ(ReadFile(Dir(d) / kProgressFile),
            R"({"stage":"indexed","chunk_count":1,"embedded_count":1})");
  EXPECT_EQ(ReadFile(Dir(d) / kParsedFile), ReadFile(path));
  std::string chunks_json = ReadFile(Dir(d) / kChunksFile);
  EXPECT_THAT(chunks_json,
              StartsWith(R"([{"id":")" + d.id + R"(-c0","document_id":")" + d.id +
                         R"(","text":"# Cells\n\nThe cell membrane \u003ccontrols\u003e )"
                         R"(what enters \u0026 leaves.","page":0,"section":"",)"
                         R"("index":0,"created_at":")"));
  EXPECT_THAT(chunks_json, ::testing::EndsWith(R"(Z"}])"));
  EXPECT_EQ(FileSize(Dir(d) / kEmbeddingsFile), 4u + 4u * 16u);

  auto stored = service_->store()->GetChunksByDocument(d.id);
  ASSERT_THAT(stored, IsOk());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].id, d.id + "-c0");
  EXPECT_EQ((*stored)[0].embedding.size(), 16u);
  EXPECT_THAT(reports(), ElementsAre("parsing 0/0", "chunked 0/0", "embedding 0/1", "embedding 1/1",
                                     "indexing 0/1", "indexed 1/1"));
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("IndexDocument start doc=" + d.id));
  EXPECT_THAT(log, HasSubstr("IndexDocument parsed doc=" + d.id + " chunks=1"));
  EXPECT_THAT(log,
              HasSubstr("IndexDocument calibrated embedding dimension doc=" + d.id + " dim=16"));
  EXPECT_THAT(log, HasSubstr("progress doc=" + d.id + " stage=indexed current=1 total=1"));
  EXPECT_THAT(log, HasSubstr("IndexDocument saved chunks doc=" + d.id + " count=1"));
}

TEST_F(IndexTest, PdfWordAndDocxAreIndexedAndAnImageOnlyPdfFails) {
  using engine::docparse::testing::MakePdf;
  using engine::docparse::testing::PdfPage;
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome pdf = Import(Source("bio.pdf", MakePdf({PdfPage{{"Mitochondria make ATP."}}})));
  ASSERT_THAT(pdf.status, IsOk());
  EXPECT_EQ(pdf.document.doc_type, "textbook");
  EXPECT_THAT(ReadFile(Dir(pdf.document) / kParsedFile), HasSubstr("Mitochondria make ATP."));

  ImportOutcome doc =
      Import(Source("old.doc", ReadFile(base::fs::PathFromUtf8(base::testing::SourcePath(
                                   "engine/docparse/testdata/sample.doc")))));
  ASSERT_THAT(doc.status, IsOk());
  EXPECT_THAT(ReadFile(Dir(doc.document) / kParsedFile), HasSubstr("Calvin cycle\tStroma"));
  EXPECT_GE(*service_->CountChunks(doc.document.id), 1);

  ImportOutcome docx = Import(Source("paper.docx", Docx("Enzymes lower activation energy.")));
  ASSERT_THAT(docx.status, IsOk());
  EXPECT_EQ(docx.document.doc_type, "generic");
  EXPECT_EQ(*service_->CountChunks(docx.document.id), 1);

  ImportOutcome scan = Import(Source("scan.pdf", MakePdf({PdfPage{{}, /*image=*/true}})));
  ASSERT_THAT(scan.status, Not(IsOk()));
  EXPECT_THAT(scan.status.error().message(), HasSubstr("no text layer"));
  EXPECT_EQ(scan.document.status, "error");
  auto stored = service_->GetDocument(base::Context::Background(), scan.document.id);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->status, "error");
  EXPECT_THAT(stored->error, HasSubstr("no text layer"));
}

// Most Chinese PDFs name a standard font (STSong) over a predefined CMap and
// embed nothing: their text needs poppler's CJK tables, which Windows writes
// into the data folder on the first import that reads one. Such a document is
// indexed and found by a query in its own words.
TEST_F(IndexTest, AChinesePdfWithoutItsFontIsIndexedAndFound) {
  engine::docparse::SetDataFolder(data_);
  struct Restore {
    ~Restore() { engine::docparse::SetDataFolder({}); }
  } restore;
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome pdf =
      Import(Source("biology.pdf", ReadFile(base::fs::PathFromUtf8(base::testing::SourcePath(
                                       "engine/docparse/testdata/cjk_unigb_ucs2.pdf")))),
             "生物", "textbook");
  ASSERT_THAT(pdf.status, IsOk());
  EXPECT_EQ(ReadFile(Dir(pdf.document) / kParsedFile),
            "光合作用把光能转化为化学能。\n叶绿体是植物细胞的能量工厂。");
  ASSERT_THAT(Import(Source("rome.md", "Rome was not built in a day."), "History").status, IsOk());

  auto found = service_->Query(base::Context::Background(), {.query = "叶绿体", .top_k = 1});
  ASSERT_THAT(found, IsOk());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].document_name, "生物");
  EXPECT_THAT((*found)[0].text, HasSubstr("叶绿体是植物细胞的能量工厂"));
}

// A generated book of 300 pages, 8 lines each.
std::string Book() {
  std::vector<engine::docparse::testing::PdfPage> pages(300);
  for (size_t p = 0; p < pages.size(); ++p) {
    for (int l = 0; l < 8; ++l) {
      pages[p].lines.push_back(fmt::format(
          "Page {} line {}: osmosis moves water across the membrane of cell {}.", p, l, p * 8 + l));
    }
  }
  return engine::docparse::testing::MakePdf(pages);
}

// A book's first passages are embedded while the rest of it is read, and
// the import ends as if it had been read whole first: the passages are those
// of its text, each with its own vector, and the stage file records them
// once the text is read.
TEST_F(IndexTest, ABookIsEmbeddedWhileItIsRead) {
  struct Seen {
    std::mutex mu;  // guards the fields below
    bool read = false;
    int requests = 0;
    int before_read = 0;
    std::vector<std::string> reports;
  };
  auto seen = std::make_shared<Seen>();
  endpoint_.set_script([seen](const RecordedRequest&, int) -> std::optional<Reply> {
    std::lock_guard lock(seen->mu);
    ++seen->requests;
    if (!seen->read) ++seen->before_read;
    return std::nullopt;
  });
  service_->SetProgressCallback(
      [&](const std::string&, const std::string& stage, int64_t current, int64_t total) {
        std::lock_guard lock(seen->mu);
        if (stage == "chunked") seen->read = true;
        seen->reports.push_back(fmt::format("{} {}/{}", stage, current, total));
      });
  service_->SetEmbedder(endpoint_.Embedder(1536, 2));
  ImportOutcome out = Import(Source("book.pdf", Book()));
  ASSERT_THAT(out.status, IsOk());
  const Document& d = out.document;

  const std::vector<std::string> passages = Chunker().Split(ReadFile(Dir(d) / kParsedFile));
  ASSERT_GT(passages.size(), 50u);
  auto stored = service_->store()->GetChunksByDocument(d.id);
  ASSERT_THAT(stored, IsOk());
  ASSERT_EQ(stored->size(), passages.size());
  for (size_t i = 0; i < passages.size(); ++i) {
    EXPECT_EQ((*stored)[i].text, passages[i]) << i;
    EXPECT_EQ((*stored)[i].embedding, testing::WordBuckets(passages[i], 16)) << i;
  }
  EXPECT_EQ(ReadFile(Dir(d) / kProgressFile),
            fmt::format(R"({{"stage":"indexed","chunk_count":{0},"embedded_count":{0}}})",
                        passages.size()));
  EXPECT_EQ(FileSize(Dir(d) / kEmbeddingsFile), 4u + 4u * 16u * passages.size());
  std::lock_guard lock(seen->mu);
  EXPECT_EQ(seen->requests, static_cast<int>((passages.size() + 1) / 2));
  EXPECT_GT(seen->before_read, 0) << "nothing was sent before the book was read";
  const std::vector<std::string>& got = seen->reports;
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "parsing 0/0");
  EXPECT_EQ(got[1], "chunked 0/0");
  // The vectors written while the book was read are recorded at once.
  EXPECT_THAT(got[2], StartsWith("embedding "));
  EXPECT_THAT(got[2], ::testing::EndsWith(fmt::format("/{}", passages.size())));
  EXPECT_NE(got[2], fmt::format("embedding 0/{}", passages.size()));
}

// A batch that fails while the book is still read is recorded as the
// failure of a book read whole first: once the text is read the stage file
// holds the passages and the batches before the failed one, and the next
// run sends only the rest.
TEST_F(IndexTest, ABatchFailingWhileTheBookIsReadIsResumedAtItsPlace) {
  struct Failed {
    std::mutex mu;      // guards first
    std::string first;  // the first passage of the batch that failed
  };
  auto failed = std::make_shared<Failed>();
  endpoint_.set_script([failed](const RecordedRequest& r, int n) -> std::optional<Reply> {
    if (n != 1) return std::nullopt;  // the first request to arrive
    std::lock_guard lock(failed->mu);
    failed->first = testing::RequestInputs(r).front();
    return Reply::Text("no such model", 404);
  });
  service_->SetEmbedder(endpoint_.Embedder(1536, 2));
  ImportOutcome out = Import(Source("book.pdf", Book()));
  ASSERT_THAT(out.status, Not(IsOk()));
  EXPECT_THAT(out.status.error().message(), HasSubstr("embeddings API 404: no such model"));
  const Document& d = out.document;
  auto chunks = DecodeChunks(ReadFile(Dir(d) / kChunksFile));
  ASSERT_THAT(chunks, IsOk());
  size_t start = 0;
  {
    std::lock_guard lock(failed->mu);
    while (start < chunks->size() && (*chunks)[start].text != failed->first) ++start;
  }
  ASSERT_LT(start, chunks->size());
  EXPECT_EQ(ReadFile(Dir(d) / kProgressFile),
            fmt::format(R"({{"stage":"embedding","chunk_count":{},"embedded_count":{}}})",
                        chunks->size(), start));

  const int before = endpoint_.requests();
  ASSERT_THAT(service_->IndexDocument(base::Context::Background(), d.id), IsOk());
  auto stored = service_->GetDocument(base::Context::Background(), d.id);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->status, "indexed") << stored->error;
  EXPECT_EQ(endpoint_.requests() - before, static_cast<int>((chunks->size() - start + 1) / 2));
}

TEST_F(IndexTest, BlankTextProducesNoChunks) {
  ImportOutcome out = Import(Source("blank.txt", " \n\n \t \n"));
  ASSERT_THAT(out.status, Not(IsOk()));
  const std::string id = out.document.id;
  EXPECT_EQ(out.status.error().message(), "index document " + id + ": no chunks produced");
  auto stored = service_->GetDocument(base::Context::Background(), id);
  EXPECT_EQ(stored->status, "error");
  EXPECT_EQ(stored->error, "index document " + id + ": no chunks produced");
  EXPECT_TRUE(stdfs::exists(Dir(out.document) / "blank.txt"));
  EXPECT_TRUE(stdfs::exists(Dir(out.document) / kParsedFile));
  EXPECT_FALSE(stdfs::exists(Dir(out.document) / kChunksFile));
  EXPECT_EQ(ReadFile(Dir(out.document) / kProgressFile),
            R"({"stage":"error","chunk_count":0,"embedded_count":0,"error":"no chunks produced"})");
  EXPECT_THAT(reports(), ElementsAre("parsing 0/0", "chunked 0/0", "error 0/0"));
}

TEST_F(IndexTest, WithoutEmbedderChunksAreStoredWithoutVectors) {
  ImportOutcome out = Import(Source("n.md", Paragraphs(3, 200)));
  ASSERT_THAT(out.status, IsOk());
  EXPECT_FALSE(stdfs::exists(Dir(out.document) / kEmbeddingsFile));
  auto stored = service_->store()->GetChunksByDocument(out.document.id);
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_TRUE((*stored)[0].embedding.empty());
  EXPECT_THAT(reports(), ElementsAre("parsing 0/0", "chunked 0/0", "indexing 0/3", "indexed 3/3"));
}

// A stop after the chunks were stored and before the record said "indexed":
// the resume at start finishes it, and re-indexing a ready document replaces
// its chunks and vectors instead of failing on their ids.
TEST_F(IndexTest, ResumeAndReindexReplaceStoredChunks) {
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome ready = Import(Source("ready.md", Paragraphs(3, 200)));
  ImportOutcome cut = Import(Source("cut.md", Paragraphs(4, 200)));
  ASSERT_THAT(ready.status, IsOk());
  ASSERT_THAT(cut.status, IsOk());
  ASSERT_THAT(service_->store()->UpdateDocumentStatus(cut.document.id, "embedding", ""), IsOk());
  WriteFile(Dir(cut.document) / kProgressFile,
            R"({"stage":"indexing","chunk_count":4,"embedded_count":4})");

  OpenService({});
  service_->SetEmbedder(endpoint_.Embedder());
  ASSERT_THAT(service_->ResumeImports(base::Context::Background()), IsOk());
  ASSERT_THAT(service_->IndexDocument(base::Context::Background(), ready.document.id), IsOk());

  for (const auto& [doc, count] : {std::pair{ready.document, 3u}, {cut.document, 4u}}) {
    auto stored = service_->GetDocument(base::Context::Background(), doc.id);
    ASSERT_THAT(stored, IsOk());
    EXPECT_EQ(stored->status, "indexed") << stored->error;
    auto chunks = service_->store()->GetChunksByDocument(doc.id);
    ASSERT_EQ(chunks->size(), count);
    for (const Chunk& c : *chunks) EXPECT_FALSE(c.embedding.empty());
  }
}

// A run stopped through its context (the program quitting) is no failure of
// the document: it stays unfinished, and the next service's resume ends it.
TEST_F(IndexTest, AStoppedImportStaysUnfinishedUntilTheNextResume) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  service_->SetEmbedder(endpoint_.Embedder(1536, 1));
  // The quit arrives while the second batch is out, once the first is written.
  struct Written {
    std::mutex mu;  // guards first
    std::condition_variable changed;
    bool first = false;
  };
  auto written = std::make_shared<Written>();
  service_->SetProgressCallback(
      [written](const std::string&, const std::string& stage, int64_t current, int64_t) {
        std::lock_guard lock(written->mu);
        if (stage == "embedding" && current >= 1) written->first = true;
        written->changed.notify_all();
      });
  endpoint_.set_script(
      [written, cancel = cancel](const RecordedRequest& r, int) -> std::optional<Reply> {
        if (!BatchOfChunk(r, 1)) return std::nullopt;
        {
          std::unique_lock lock(written->mu);
          written->changed.wait_for(lock, std::chrono::seconds(10), [&] { return written->first; });
        }
        cancel();
        return Reply::Json(R"({"error":{"message":"busy"}})", 503);
      });
  ImportOutcome cut = service_->ImportDocument(ctx, Source("cut.md", Paragraphs(3, 200)), "", "");
  ASSERT_THAT(cut.status, Not(IsOk()));
  EXPECT_TRUE(cut.status.error().IsCanceled()) << cut.status.error().message();
  auto stored = service_->GetDocument(base::Context::Background(), cut.document.id);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->status, "embedding") << stored->error;
  EXPECT_EQ(stored->error, "");

  endpoint_.set_script(nullptr);
  OpenService({});
  service_->SetEmbedder(endpoint_.Embedder(1536, 1));
  const int before = endpoint_.requests();
  ASSERT_THAT(service_->ResumeImports(base::Context::Background()), IsOk());
  stored = service_->GetDocument(base::Context::Background(), cut.document.id);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->status, "indexed") << stored->error;
  // The batch embedded before the stop is not sent again.
  EXPECT_EQ(endpoint_.requests() - before, 2);
  EXPECT_EQ(service_->store()->GetChunksByDocument(cut.document.id)->size(), 3u);
}

// An import that meets a full disk, at any stage that writes a side file, is
// interrupted rather than failed: the caller hears why, the record keeps its
// stage with the reason, and once space was freed the next start's resume
// finishes it. The side file is pointed at /dev/full, which refuses every
// write with ENOSPC as a full disk does.
#ifndef _WIN32
TEST_F(IndexTest, AnImportThatMeetsAFullDiskFinishesAtTheNextStart) {
  struct Case {
    const char* stage;  // reported before the file is written
    const char* file;
  };
  // The embeddings file is opened as the reading starts, its vectors written
  // while the text is read.
  for (const Case& c : {Case{"parsing", kParsedFile}, Case{"chunked", kChunksFile},
                        Case{"parsing", kEmbeddingsFile}}) {
    SCOPED_TRACE(c.stage);
    OpenService({});
    service_->SetEmbedder(endpoint_.Embedder(1536, 1));
    stdfs::path full;
    service_->SetProgressCallback(
        [&](const std::string& id, const std::string& stage, int64_t, int64_t) {
          if (stage != c.stage || !full.empty()) return;
          full = service_->DocumentDir(id) / c.file;
          std::error_code ec;
          stdfs::remove(full, ec);
          stdfs::create_symlink("/dev/full", full, ec);
          ASSERT_FALSE(ec) << ec.message();
        });
    ImportOutcome cut = Import(Source(std::string(c.stage) + ".md", Paragraphs(2, 200)));
    ASSERT_THAT(cut.status, Not(IsOk()));
    EXPECT_TRUE(OutOfSpace(cut.status.error())) << cut.status.error().message();
    EXPECT_THAT(cut.status.error().message(), HasSubstr("no space left on device"));
    auto stored = service_->GetDocument(base::Context::Background(), cut.document.id);
    ASSERT_THAT(stored, IsOk());
    EXPECT_NE(stored->status, "error");
    EXPECT_NE(stored->status, "indexed");
    EXPECT_THAT(stored->error, HasSubstr("no space left on device"));
    EXPECT_EQ(cut.document.status, stored->status);
    EXPECT_THAT(ReadFile(Dir(cut.document) / kProgressFile), Not(HasSubstr("error")));

    stdfs::remove(full);  // the user frees space and starts the program again
    OpenService({});
    service_->SetEmbedder(endpoint_.Embedder(1536, 1));
    ASSERT_THAT(service_->ResumeImports(base::Context::Background()), IsOk());
    stored = service_->GetDocument(base::Context::Background(), cut.document.id);
    ASSERT_THAT(stored, IsOk());
    EXPECT_EQ(stored->status, "indexed") << stored->error;
    EXPECT_EQ(stored->error, "");
    auto chunks = service_->store()->GetChunksByDocument(cut.document.id);
    ASSERT_THAT(chunks, IsOk());
    ASSERT_EQ(chunks->size(), 2u);
    for (const Chunk& chunk : *chunks) EXPECT_EQ(chunk.embedding.size(), 16u);
  }
}
#endif  // _WIN32

// The resume takes the documents that were unfinished when the service
// opened, once: one that an import of this run is indexing is not touched.
TEST_F(IndexTest, ResumeTakesOnlyWhatWasUnfinishedAtOpen) {
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome earlier = Import(Source("earlier.md", Paragraphs(2, 200)));
  ImportOutcome later = Import(Source("later.md", Paragraphs(2, 200)));
  ASSERT_THAT(earlier.status, IsOk());
  ASSERT_THAT(later.status, IsOk());
  ASSERT_THAT(service_->store()->UpdateDocumentStatus(earlier.document.id, "parsing", ""), IsOk());
  stdfs::remove(Dir(earlier.document) / kProgressFile);
  OpenService({});
  service_->SetEmbedder(endpoint_.Embedder());
  // Unfinished only after the opening, as a running import's document is.
  ASSERT_THAT(service_->store()->UpdateDocumentStatus(later.document.id, "parsing", ""), IsOk());

  ASSERT_THAT(service_->ResumeImports(base::Context::Background()), IsOk());
  const int after_first = endpoint_.requests();
  ASSERT_THAT(service_->ResumeImports(base::Context::Background()), IsOk());
  EXPECT_EQ(endpoint_.requests(), after_first) << "a second resume embedded again";
  for (const auto& [doc, status] :
       {std::pair{earlier.document, "indexed"}, {later.document, "parsing"}}) {
    auto stored = service_->GetDocument(base::Context::Background(), doc.id);
    ASSERT_THAT(stored, IsOk());
    EXPECT_EQ(stored->status, status) << doc.name;
  }
}

TEST_F(IndexTest, OpeningRemovesFoldersNoRecordNames) {
  ImportOutcome kept = Import(Source("kept.md", Paragraphs(1, 200)));
  ASSERT_THAT(kept.status, IsOk());
  // An import stopped between copying its file and recording the document.
  const stdfs::path stray = data_ / "knowledge" / "files" / "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
  WriteFile(stray / "copy.md", "text");

  OpenService({});
  EXPECT_FALSE(stdfs::exists(stray));
  EXPECT_TRUE(stdfs::exists(Dir(kept.document) / "kept.md"));
}

TEST_F(IndexTest, CalibratesToTheReturnedDimension) {
  endpoint_.dim = 1024;
  service_->SetEmbedder(endpoint_.Embedder(/*claimed=*/1536, /*max_batch=*/2));
  ImportOutcome out = Import(Source("n.md", Paragraphs(5, 200)));
  ASSERT_THAT(out.status, IsOk());
  const stdfs::path bin = Dir(out.document) / kEmbeddingsFile;
  EXPECT_EQ(FileSize(bin), 4u + 4096u * 5u);
  std::string bytes = ReadFile(bin);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x04\x00\x00", 4));
  auto stored = service_->store()->GetChunksByDocument(out.document.id);
  ASSERT_EQ(stored->size(), 5u);
  EXPECT_EQ((*stored)[4].embedding, testing::WordBuckets((*stored)[4].text, 1024));
  EXPECT_EQ(endpoint_.requests(), 3);  // batches of 2, 2 and 1
}

TEST_F(IndexTest, RefusedEmbeddingLeavesAHeaderOnlyFileAndNoChunks) {
  endpoint_.set_script([](const testing::RecordedRequest&, int) {
    return std::optional<Reply>(Reply::Json(R"({"error":{"message":"bad key"}})", 401));
  });
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome out = Import(Source("n.md", Paragraphs(2, 200)));
  ASSERT_THAT(out.status, Not(IsOk()));
  EXPECT_THAT(out.status.error().message(),
              StartsWith("embed batch 0-2: embed batch 0-2: embeddings API 401: "));
  auto stored = service_->GetDocument(base::Context::Background(), out.document.id);
  EXPECT_EQ(stored->status, "error");
  EXPECT_EQ(stored->error, out.status.error().message());
  EXPECT_EQ(ReadFile(Dir(out.document) / kEmbeddingsFile), std::string("\x00\x06\x00\x00", 4));
  EXPECT_EQ(*service_->CountChunks(out.document.id), 0);
  EXPECT_EQ(ReadFile(Dir(out.document) / kProgressFile),
            R"({"stage":"embedding","chunk_count":2,"embedded_count":0})");
  EXPECT_EQ(endpoint_.requests(), 1);  // 401 is not retried
}

TEST_F(IndexTest, ResumesAtTheFailedBatchWithIdenticalVectors) {
  const std::string text = Paragraphs(5, 200);
  // A clean run for reference.
  service_->SetEmbedder(endpoint_.Embedder(1536, /*max_batch=*/1));
  ImportOutcome clean = Import(Source("clean.md", text));
  ASSERT_THAT(clean.status, IsOk());
  const std::string reference = ReadFile(Dir(clean.document) / kEmbeddingsFile);
  ASSERT_EQ(reference.size(), 4u + 4u * 16u * 5u);

  // The third batch of the next import is refused once.
  auto refused = std::make_shared<std::atomic<bool>>(false);
  endpoint_.set_script([refused](const testing::RecordedRequest& r, int) -> std::optional<Reply> {
    if (BatchOfChunk(r, 2) && !refused->exchange(true)) return Reply::Text("invalid input", 400);
    return std::nullopt;
  });
  ImportOutcome failed = Import(Source("resume.md", text));
  ASSERT_THAT(failed.status, Not(IsOk()));
  EXPECT_THAT(failed.status.error().message(), StartsWith("embed batch 2-3: "));
  const stdfs::path dir = Dir(failed.document);
  EXPECT_EQ(ReadFile(dir / kProgressFile),
            R"({"stage":"embedding","chunk_count":5,"embedded_count":2})");

  reports_.clear();
  const int before = endpoint_.requests();
  ASSERT_THAT(service_->IndexDocument(base::Context::Background(), failed.document.id), IsOk());
  EXPECT_EQ(ReadFile(dir / kEmbeddingsFile), reference);
  EXPECT_EQ(endpoint_.requests(), before + 3);
  EXPECT_THAT(reports(), ElementsAre("embedding 2/5", "embedding 3/5", "embedding 4/5",
                                     "embedding 5/5", "indexing 0/5", "indexed 5/5"));
  EXPECT_THAT(Log(), HasSubstr("IndexDocument resuming embedding doc=" + failed.document.id +
                               " dim=16 embedded=2"));
  EXPECT_EQ(service_->GetDocument(base::Context::Background(), failed.document.id)->status,
            "indexed");
}

// Batches go out together, so a batch may fail after the batches on both
// sides of it were answered: it is retried on its own, and when it fails for
// good the document reads as if the batches had gone one after another (the
// error and the stage name it, the file holds the batches before it).
TEST_F(IndexTest, ABatchFailingAfterItsNeighboursIsRetriedAndReportedByItsPlace) {
  struct Case {
    std::string name;
    std::string status;  // of the third batch's replies
    int failures;        // replies of that status before a good one
    std::string error;   // of the import; empty: it succeeds
  };
  const std::vector<Case> cases = {
      {"rate limited once", "429", 1, ""},
      {"overloaded twice", "503", 2, ""},
      {"overloaded for good", "503", 3,
       "embed batch 2-3: embed batch 0-1: embeddings API 503: {\"error\":\"busy\"}"},
  };
  const std::string text = Paragraphs(5, 200);
  service_->SetEmbedder(endpoint_.Embedder(1536, /*max_batch=*/1));
  ImportOutcome clean = Import(Source("clean.md", text));
  ASSERT_THAT(clean.status, IsOk());
  const std::string reference = ReadFile(Dir(clean.document) / kEmbeddingsFile);
  const size_t vector_bytes = 4 * 16;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with the endpoint's threads, which may still answer a request
    // the import left behind.
    struct Seen {
      std::mutex mu;  // guards the fields below
      std::condition_variable answered;
      std::set<int> done;  // chunks whose batch was answered
      int tries = 0;
      bool neighbours_first = false;
    };
    auto seen = std::make_shared<Seen>();
    endpoint_.set_script([seen, c](const RecordedRequest& r, int) -> std::optional<Reply> {
      std::unique_lock lock(seen->mu);
      for (int i = 0; i < 5; ++i) {
        if (!BatchOfChunk(r, i)) continue;
        if (i != 2) {
          seen->done.insert(i);
          seen->answered.notify_all();
          return std::nullopt;
        }
        if (++seen->tries == 1) {
          seen->neighbours_first = seen->answered.wait_for(lock, std::chrono::seconds(10), [&] {
            return seen->done.count(1) > 0 && seen->done.count(3) > 0;
          });
        }
        if (seen->tries <= c.failures) {
          return Reply::Json(R"({"error":"busy"})", std::stoi(c.status));
        }
      }
      return std::nullopt;
    });
    reports_.clear();
    const size_t log_before = Log().size();
    ImportOutcome out = Import(Source(c.name + ".md", text));
    const std::string log = Log().substr(log_before);
    {
      std::lock_guard lock(seen->mu);
      EXPECT_TRUE(seen->neighbours_first) << "the batches beside the third were not answered first";
      EXPECT_EQ(seen->tries, std::min(c.failures + 1, 3));
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
      const std::string line = fmt::format(
          "embed batch 0-1 attempt {} failed (retryable): embeddings API {}: "
          "{{\"error\":\"busy\"}}",
          attempt, c.status);
      EXPECT_EQ(log.find(line) != std::string::npos, attempt <= c.failures && attempt < 3) << line;
    }
    const stdfs::path dir = Dir(out.document);
    const std::string bin = ReadFile(dir / kEmbeddingsFile);
    if (c.error.empty()) {
      ASSERT_THAT(out.status, IsOk());
      EXPECT_EQ(bin, reference);
      EXPECT_THAT(reports(), ::testing::IsSupersetOf({"embedding 2/5", "embedding 3/5",
                                                      "embedding 4/5", "embedding 5/5"}));
      continue;
    }
    ASSERT_THAT(out.status, Not(IsOk()));
    EXPECT_EQ(out.status.error().message(), c.error);
    EXPECT_EQ(out.document.status, "error");
    EXPECT_EQ(ReadFile(dir / kProgressFile),
              R"({"stage":"embedding","chunk_count":5,"embedded_count":2})");
    // The two batches before the failed one, and nothing of the two after it.
    ASSERT_EQ(bin.size(), reference.size());
    EXPECT_EQ(bin.substr(0, 4 + 2 * vector_bytes), reference.substr(0, 4 + 2 * vector_bytes));
    EXPECT_EQ(bin.substr(4 + 2 * vector_bytes), std::string(3 * vector_bytes, '\0'));
    EXPECT_THAT(reports(), ElementsAre("parsing 0/0", "chunked 0/0", "embedding 0/5",
                                       "embedding 1/5", "embedding 2/5"));
    EXPECT_EQ(*service_->CountChunks(out.document.id), 0);
  }
}

TEST_F(IndexTest, DamagedEmbeddingsFileFailsClearlyAndTheNextRunStartsOver) {
  service_->SetEmbedder(endpoint_.Embedder(1536, 1));
  auto refused = std::make_shared<std::atomic<bool>>(false);
  endpoint_.set_script([refused](const testing::RecordedRequest& r, int) -> std::optional<Reply> {
    if (BatchOfChunk(r, 1) && !refused->exchange(true)) return Reply::Text("no", 400);
    return std::nullopt;
  });
  ImportOutcome out = Import(Source("n.md", Paragraphs(3, 200)));
  ASSERT_THAT(out.status, Not(IsOk()));
  const stdfs::path bin = Dir(out.document) / kEmbeddingsFile;
  std::string bytes = ReadFile(bin);
  bytes.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
  testing::WriteFile(bin, bytes);

  base::Status resumed = service_->IndexDocument(base::Context::Background(), out.document.id);
  ASSERT_THAT(resumed, Not(IsOk()));
  EXPECT_EQ(resumed.error().message(),
            "index document " + out.document.id +
                ": embeddings file is damaged: invalid embedding dimension 2147483647");

  ASSERT_THAT(service_->IndexDocument(base::Context::Background(), out.document.id), IsOk());
  EXPECT_EQ(*service_->CountChunks(out.document.id), 3);
}

TEST_F(IndexTest, LoadingChecksTheHeader) {
  service_->SetEmbedder(endpoint_.Embedder());
  ImportOutcome out = Import(Source("n.md", "one passage"));
  ASSERT_THAT(out.status, IsOk());
  const stdfs::path dir = Dir(out.document);
  ASSERT_THAT(service_->DeleteDocument(base::Context::Background(), out.document.id), IsOk());

  // A record and folder as an interrupted run leaves them at stage "indexing".
  Document d = out.document;
  ASSERT_THAT(service_->store()->CreateDocument(d), IsOk());
  stdfs::create_directories(dir);
  testing::WriteFile(d.storage_path, "one passage");
  testing::WriteFile(dir / kProgressFile,
                     R"({"stage":"indexing","chunk_count":1,"embedded_count":1})");
  testing::WriteFile(dir / kChunksFile, R"([{"id":")" + d.id + R"(-c0","document_id":")" + d.id +
                                            R"(","text":"one passage","page":0,"section":"",)"
                                            R"("index":0,"created_at":"2024-01-02T03:04:05Z"}])");
  for (const auto& [header, want] : std::vector<std::pair<std::string, std::string>>{
           {std::string("\0\0\0\0", 4), "load embeddings: invalid embedding dimension 0"},
           {std::string("\x01\x00\x01\x00", 4),
            "load embeddings: invalid embedding dimension 65537 (more than 65536)"},
           {std::string("\x10\x00\x00\x00", 4) + "short",
            "load embeddings: embeddings file holds 9 bytes, 1 chunks of dimension 16 need 68"}}) {
    testing::WriteFile(dir / kEmbeddingsFile, header);
    testing::WriteFile(dir / kProgressFile,
                       R"({"stage":"indexing","chunk_count":1,"embedded_count":1})");
    base::Status s = service_->IndexDocument(base::Context::Background(), d.id);
    ASSERT_THAT(s, Not(IsOk()));
    EXPECT_EQ(s.error().message(), "index document " + d.id + ": " + want);
  }
}

TEST_F(IndexTest, MissingRecordAndMissingCopy) {
  base::Status s = service_->IndexDocument(base::Context::Background(), "nope");
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_EQ(s.error().message(), "get doc: document not found: nope");

  ImportOutcome out = Import(Source("n.md", "text"));
  ASSERT_THAT(out.status, IsOk());
  stdfs::remove(out.document.storage_path);
  s = service_->IndexDocument(base::Context::Background(), out.document.id);
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_EQ(s.error().message(), "storage file missing");
  EXPECT_EQ(service_->GetDocument(base::Context::Background(), out.document.id)->error,
            "storage file missing");
}

TEST_F(IndexTest, ImportsRunThreeAtATimeInRequestOrder) {
  // Imports in flight, from their first report to their last.
  std::atomic<int> running{0}, most{0};
  service_->SetProgressCallback(
      [&](const std::string&, const std::string& stage, int64_t, int64_t) {
        if (stage == "parsing") {
          int now = ++running;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
        } else if (stage == "indexed" || stage == "error") {
          --running;
        }
      });
  // Each import's one request waits until three have arrived, so the first
  // three are in flight together however slow the machine; a service running
  // fewer at once ends the wait with the time limit and a smaller count.
  struct Arrivals {
    std::mutex mu;  // guards count
    std::condition_variable arrived;
    int count = 0;
  };
  auto arrivals = std::make_shared<Arrivals>();
  endpoint_.set_script([arrivals](const testing::RecordedRequest&, int) -> std::optional<Reply> {
    std::unique_lock lock(arrivals->mu);
    ++arrivals->count;
    arrivals->arrived.notify_all();
    arrivals->arrived.wait_for(lock, std::chrono::seconds(5), [&] { return arrivals->count >= 3; });
    return std::nullopt;
  });
  service_->SetEmbedder(endpoint_.Embedder());
  std::vector<ImportRequest> requests;
  for (int i = 0; i < 4; ++i) {
    requests.push_back({Source("f" + std::to_string(i) + ".md", "text " + std::to_string(i)),
                        "Doc " + std::to_string(i), ""});
  }
  ImportBatchOutcome out = service_->ImportDocuments(base::Context::Background(), requests);
  ASSERT_THAT(out.status, IsOk());
  ASSERT_EQ(out.documents.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.documents[i].name, "Doc " + std::to_string(i));
    EXPECT_EQ(out.documents[i].status, "indexed");
  }
  EXPECT_EQ(most.load(), 3);

  ImportBatchOutcome none = service_->ImportDocuments(base::Context::Background(), {});
  EXPECT_THAT(none.status, IsOk());
  EXPECT_TRUE(none.documents.empty());
}

TEST_F(IndexTest, ImportsAtOnceShareOneBoundOnRequestsInFlight) {
  // Each request waits until the bound is reached (or a long time limit
  // passed), so the requests in flight pile up to whatever the service
  // allows, however slow the machine.
  auto in_flight = std::make_shared<InFlight>(kEmbedRequestsInFlight);
  endpoint_.set_script([in_flight](const RecordedRequest&, int) -> std::optional<Reply> {
    in_flight->Enter();
    return std::nullopt;
  });
  service_->SetEmbedder(endpoint_.Embedder(1536, /*max_batch=*/1));
  std::vector<ImportRequest> requests;
  for (int i = 0; i < 3; ++i) {
    requests.push_back({Source("f" + std::to_string(i) + ".md", Paragraphs(6, 200)), "", ""});
  }
  ImportBatchOutcome out = service_->ImportDocuments(base::Context::Background(), requests);
  ASSERT_THAT(out.status, IsOk());
  for (const Document& d : out.documents) EXPECT_EQ(*service_->CountChunks(d.id), 6);
  EXPECT_EQ(endpoint_.requests(), 18);
  EXPECT_EQ(in_flight->most(), kEmbedRequestsInFlight);
}

TEST_F(IndexTest, TheFirstFailureToArriveIsTheError) {
  endpoint_.set_script([](const testing::RecordedRequest& r, int) -> std::optional<Reply> {
    if (r.body.find("slow") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return Reply::Text("refused", 400);
    }
    return std::nullopt;
  });
  service_->SetEmbedder(endpoint_.Embedder());
  const std::string slow = Source("slow.md", "slow text");
  const std::string missing = (data_ / "sources" / "missing.md").string();
  ImportBatchOutcome out = service_->ImportDocuments(
      base::Context::Background(),
      {{slow, "", ""}, {Source("ok.md", "fine"), "", ""}, {missing, "", ""}});
  ASSERT_THAT(out.status, Not(IsOk()));
  EXPECT_THAT(out.status.error().message(),
              StartsWith("import " + missing + ": open source: open " + missing));
  EXPECT_EQ(out.documents[0].status, "error");
  EXPECT_EQ(out.documents[1].status, "indexed");
  EXPECT_TRUE(out.documents[2].id.empty());
}

TEST_F(IndexTest, OnlyRegularFilesWithinTheSizeLimitAreImported) {
#ifdef _WIN32
  ImportOutcome device = Import("NUL");
  ASSERT_THAT(device.status, Not(IsOk()));
  EXPECT_EQ(device.status.error().message(), "open source: NUL: not a regular file");
#else
  ImportOutcome zero = Import("/dev/zero");
  ASSERT_THAT(zero.status, Not(IsOk()));
  EXPECT_EQ(zero.status.error().message(), "open source: /dev/zero: not a regular file");

  const stdfs::path fifo = data_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ImportOutcome pipe = Import(fifo.string());
  ASSERT_THAT(pipe.status, Not(IsOk()));
  EXPECT_THAT(pipe.status.error().message(), HasSubstr("not a regular file"));
#endif

  ImportOutcome folder = Import(data_.string());
  ASSERT_THAT(folder.status, Not(IsOk()));
  EXPECT_THAT(folder.status.error().message(), HasSubstr("not a regular file"));

  OpenService({.max_import_bytes = 10});
  ImportOutcome big = Import(Source("big.md", std::string(11, 'x')));
  ASSERT_THAT(big.status, Not(IsOk()));
  EXPECT_THAT(big.status.error().message(),
              HasSubstr("file is larger than the import limit of 10 bytes"));
  EXPECT_TRUE(service_->ListDocuments(0, 0)->empty());
  // Nor a folder: a part-copied file (a full disk) would hold the space the
  // user has to free until the next start.
  EXPECT_TRUE(stdfs::is_empty(data_ / "knowledge" / "files"));
}

TEST_F(IndexTest, ASourceNamedLikeASideFileIsStoredApart) {
  ImportOutcome out = Import(Source("chunks.json", "[\"some json notes\"]"));
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(out.document.name, "chunks.json");
  EXPECT_EQ(out.document.storage_path, (Dir(out.document) / "source-chunks.json").string());
  EXPECT_EQ(ReadFile(out.document.storage_path), "[\"some json notes\"]");
  EXPECT_THAT(ReadFile(Dir(out.document) / kChunksFile), HasSubstr("some json notes"));
}

}  // namespace
}  // namespace desktop::knowledge
