// Queries, lists, statistics and deletion over a real store, with the
// loopback embeddings endpoint for hybrid retrieval.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/testing/result_matchers.h"
#include "base/testing/scoped_env.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"

namespace desktop::knowledge {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;

using ::testing::ElementsAre;
using testing::EmbeddingsEndpoint;
using ::testing::HasSubstr;
using testing::ServiceTest;

class QueryTest : public ServiceTest {
 protected:
  EmbeddingsEndpoint endpoint_;
};

TEST_F(QueryTest, EmptyBase) {
  service_->SetEmbedder(endpoint_.Embedder());
  auto citations = service_->Query(base::Context::Background(), {.query = "anything"});
  ASSERT_THAT(citations, IsOk());
  EXPECT_TRUE(citations->empty());

  auto stats = service_->GetStats(base::Context::Background());
  ASSERT_THAT(stats, IsOk());
  EXPECT_EQ(stats->document_count, 0);
  EXPECT_EQ(stats->chunk_count, 0);
  EXPECT_EQ(stats->avg_chunk_size, 0);
  EXPECT_EQ(stats->index_type, "sifta_hybrid");
  EXPECT_EQ(stats->embedding_model, "test-embedding");
  EXPECT_EQ(stats->embedding_dimension, 1536);
  EXPECT_TRUE(stats->failed_documents.empty());

  service_->SetEmbedder(nullptr);
  stats = service_->GetStats(base::Context::Background());
  EXPECT_EQ(stats->embedding_model, "");
  EXPECT_EQ(stats->embedding_dimension, 0);
}

TEST_F(QueryTest, FindsPassagesAndFiltersByTypeAfterTheTopResults) {
  service_->SetEmbedder(endpoint_.Embedder());
  ASSERT_THAT(Import(Source("bio.md", "Photosynthesis turns light into chemical energy."),
                     "Biology", "textbook")
                  .status,
              IsOk());
  ASSERT_THAT(Import(Source("hist.md", "Rome was not built in a day."), "History", "notes").status,
              IsOk());

  auto found =
      service_->Query(base::Context::Background(), {.query = "photosynthesis energy", .top_k = 1});
  ASSERT_THAT(found, IsOk());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].document_name, "Biology");
  EXPECT_EQ((*found)[0].document_type, "textbook");
  EXPECT_EQ((*found)[0].text, "Photosynthesis turns light into chemical energy.");

  // The only top result is a textbook passage: a "syllabus" filter leaves none.
  auto filtered =
      service_->Query(base::Context::Background(),
                      {.query = "photosynthesis energy", .doc_type = "syllabus", .top_k = 1});
  ASSERT_THAT(filtered, IsOk());
  EXPECT_TRUE(filtered->empty());
}

TEST_F(QueryTest, ListsCountsAndStatistics) {
  ASSERT_THAT(Import(Source("a.md", "alpha text"), "A", "notes").status, IsOk());
  ASSERT_THAT(Import(Source("b.md", "beta text"), "B", "textbook").status, IsOk());
  ImportOutcome bad = Import(Source("c.txt", "   "), "C");
  ASSERT_THAT(bad.status, Not(IsOk()));

  auto all = service_->ListDocuments(0, 0);
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(service_->ListDocuments(2, 0)->size(), 2u);
  auto negative = service_->ListDocuments(-1, 0);
  ASSERT_THAT(negative, Not(IsOk()));
  EXPECT_EQ(negative.error().message(), "limit must be >= 0, got -1");

  auto textbooks = service_->ListDocumentsFiltered("textbook", "", 0, 0);
  ASSERT_EQ(textbooks->size(), 1u);
  EXPECT_EQ((*textbooks)[0].name, "B");
  EXPECT_EQ(service_->ListDocumentsFiltered("", "a.md", 0, 0)->size(), 1u);

  auto failed = service_->ListFailedDocuments(base::Context::Background());
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ((*failed)[0].name, "C");

  auto stats = service_->GetStats(base::Context::Background());
  ASSERT_THAT(stats, IsOk());
  EXPECT_EQ(stats->document_count, 3);
  EXPECT_EQ(stats->chunk_count, 2);
  EXPECT_DOUBLE_EQ(stats->avg_chunk_size, 9.5);
  ASSERT_EQ(stats->failed_documents.size(), 1u);

  auto missing = service_->GetDocument(base::Context::Background(), "zzz");
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "document not found: zzz");
}

TEST_F(QueryTest, DeleteRemovesRecordChunksAndFolderTwiceWithoutError) {
  ImportOutcome out = Import(Source("a.md", "alpha text"));
  ASSERT_THAT(out.status, IsOk());
  const stdfs::path folder = service_->DocumentDir(out.document.id);
  ASSERT_TRUE(stdfs::exists(folder));
  for (int i = 0; i < 2; ++i) {
    ASSERT_THAT(service_->DeleteDocument(base::Context::Background(), out.document.id), IsOk());
  }
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_EQ(*service_->CountChunks(out.document.id), 0);
  EXPECT_TRUE(service_->ListDocuments(0, 0)->empty());
  EXPECT_THAT(service_->DeleteDocument(base::Context::Background(), "never-existed"), IsOk());
}

TEST_F(QueryTest, DeleteNeverLeavesTheKnowledgeFolder) {
  const stdfs::path outside = data_ / "precious";
  testing::WriteFile(outside / "keep.txt", "keep");
  // Records as an older version or a hand edit might leave them.
  struct Case {
    std::string id;
    std::string storage_path;
  };
  const Case cases[] = {{"doc-1", (outside / "keep.txt").string()},
                        {"..", (outside / "keep.txt").string()},
                        {"../../precious", (outside / "keep.txt").string()}};
  for (const Case& c : cases) {
    Document d;
    d.id = c.id;
    d.name = "x";
    d.file_path = "/x";
    d.storage_path = c.storage_path;
    d.doc_type = "notes";
    ASSERT_THAT(service_->store()->CreateDocument(d), IsOk());
    ASSERT_THAT(service_->DeleteDocument(base::Context::Background(), c.id), IsOk());
    EXPECT_EQ(testing::ReadFile(outside / "keep.txt"), "keep") << c.id;
  }
  EXPECT_TRUE(stdfs::exists(service_->root_dir() / "files"));

#ifndef _WIN32
  // A document folder that is a link: the link goes, its target stays.
  // (Wine makes no links.)
  Document linked;
  linked.id = "doc-link";
  linked.name = linked.file_path = linked.doc_type = "x";
  linked.storage_path = (service_->DocumentDir("doc-link") / "x").string();
  ASSERT_THAT(service_->store()->CreateDocument(linked), IsOk());
  stdfs::create_directory_symlink(outside, service_->DocumentDir("doc-link"));
  ASSERT_THAT(service_->DeleteDocument(base::Context::Background(), "doc-link"), IsOk());
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(service_->DocumentDir("doc-link"))));
  EXPECT_EQ(testing::ReadFile(outside / "keep.txt"), "keep");
#endif
}

TEST(FormatCitationsTest, OneTable) {
  EXPECT_EQ(FormatCitations({}), "");
  EXPECT_EQ(FormatCitations({{"Biology", "textbook", "", 0, "Cells divide."},
                             {"Notes", "notes", "Cells", 4, "A \"quoted\"\nline"}}),
            "## References (from your knowledge base)\n"
            "[1] Biology: \"Cells divide.\"\n"
            "[2] Notes, Cells, p.4: \"A \"quoted\"\nline\"\n");
  EXPECT_EQ(FormatCitations({{"Only page", "t", "", 7, "x"}}),
            "## References (from your knowledge base)\n[1] Only page, p.7: \"x\"\n");
}

// The home folder points into a temporary folder for the test and is put
// back after, whatever the test's outcome.
class DefaultServiceTest : public ::testing::Test {
 protected:
  void SetHome(const stdfs::path& home) {
    home_.reset();  // the variable as it was before the test comes back first
    home_.emplace(base::testing::kHomeFolderVariable, home.string().c_str());
  }

  base::testing::ScopedTempDir dir_{"kb-home"};
  std::optional<base::testing::ScopedEnv> home_;
};

TEST_F(DefaultServiceTest, OpensOnceAndReturnsTheSameService) {
  // Nothing to fall back to: HOME is a file, so the data folder cannot be made.
  SetHome(dir_.Write("file-home", "x"));
  auto failed = DefaultService();
  EXPECT_THAT(failed, Not(IsOk()));
  SetHome(dir_.path());
  auto first = DefaultService();
  ASSERT_THAT(first, IsOk());
  auto second = DefaultService();
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_TRUE(stdfs::exists(dir_.Path(".zendro-agent/knowledge/db.sqlite")));
  (void)(*first)->Close();
}

}  // namespace
}  // namespace desktop::knowledge
