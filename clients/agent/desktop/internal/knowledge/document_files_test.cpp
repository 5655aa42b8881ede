/*
 * Checks the side-file formats against literal text and bytes, so that a change in key order,
 * escaping or offsets shows up even if encoder and decoder change together. Tests that touch the
 * disk share a fixture with a temporary folder, and the others work on strings in memory. Damaged
 * input is covered as well: progress must fall back to "parsing", while chunks and embeddings must
 * fail.
 */
#include "clients/agent/desktop/internal/knowledge/document_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"

namespace desktop::knowledge {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;

using ::testing::HasSubstr;

// GoogleTest builds a new fixture object for each test, so files written by one do not reach the
// next.
class FilesTest : public ::testing::Test {
 protected:
  base::testing::ScopedTempDir dir_{"kbfiles"};
};

TEST(StageTest, Ranks) {
  EXPECT_EQ(StageRank("parsing"), 0);
  EXPECT_EQ(StageRank("parsed"), 1);
  EXPECT_EQ(StageRank("chunked"), 2);
  EXPECT_EQ(StageRank("embedding"), 3);
  EXPECT_EQ(StageRank("indexing"), 4);
  EXPECT_EQ(StageRank("indexed"), 5);
  EXPECT_EQ(StageRank("error"), -1);
  // An unknown stage ranks like "parsing", so its work counts as not yet begun.
  EXPECT_EQ(StageRank("whatever"), 0);
  EXPECT_TRUE(AtLeast("indexed", "indexing"));
  EXPECT_FALSE(AtLeast("error", "parsed"));
  EXPECT_TRUE(IsSideFileName("embeddings.bin"));
  EXPECT_FALSE(IsSideFileName("notes.md"));
}

TEST_F(FilesTest, ProgressRoundTripAndUnreadableFiles) {
  SaveProgress(dir_.path(), {"embedding", 10, 4, ""});
  EXPECT_EQ(testing::ReadFile(dir_.path() / kProgressFile),
            R"({"stage":"embedding","chunk_count":10,"embedded_count":4})");
  IndexProgress p = LoadProgress(dir_.path());
  EXPECT_EQ(p.stage, "embedding");
  EXPECT_EQ(p.chunk_count, 10);
  EXPECT_EQ(p.embedded_count, 4);
  // The markup characters are escaped on disk only; loading must return the plain message.
  SaveProgress(dir_.path(), {"error", 0, 0, "a <b> & c"});
  EXPECT_EQ(
      testing::ReadFile(dir_.path() / kProgressFile),
      R"({"stage":"error","chunk_count":0,"embedded_count":0,"error":"a \u003cb\u003e \u0026 c"})");
  EXPECT_EQ(LoadProgress(dir_.path()).error, "a <b> & c");

  // In turn: empty text, a cut-off object, a list as root, a stage of the wrong type, an empty
  // stage and a count of the wrong type.
  for (const char* bad : {"", "{", "[]", R"({"stage":5})", R"({"stage":"","chunk_count":3})",
                          R"({"chunk_count":"x"})"}) {
    testing::WriteFile(dir_.path() / kProgressFile, bad);
    IndexProgress q = LoadProgress(dir_.path());
    EXPECT_EQ(q.stage, "parsing") << bad;
  }
  stdfs::remove(dir_.path() / kProgressFile);
  EXPECT_EQ(LoadProgress(dir_.path()).stage, "parsing");
}

TEST(ChunksFileTest, EncodesAndDecodes) {
  Chunk c;
  c.id = "doc-c0";
  c.document_id = "doc";
  c.text = "a<b>&c\n\"q\"";
  c.index = 0;
  // 1704164645 seconds is 2024-01-02T03:04:05Z; the remaining 123456700 ns are written as
  // .1234567, without the trailing zeros.
  c.created_at = base::text::Time(std::chrono::nanoseconds(1704164645123456700LL));
  std::string json = EncodeChunks({c});
  EXPECT_EQ(json,
            R"([{"id":"doc-c0","document_id":"doc","text":"a\u003cb\u003e\u0026c\n\"q\"",)"
            R"("page":0,"section":"","index":0,"created_at":"2024-01-02T03:04:05.1234567Z"}])");
  auto back = DecodeChunks(json);
  ASSERT_THAT(back, IsOk());
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].text, c.text);
  EXPECT_EQ((*back)[0].created_at, c.created_at);
  EXPECT_THAT(DecodeChunks("{"), Not(IsOk()));
  // A component a float cannot hold would read as infinity.
  EXPECT_THAT(DecodeChunks(R"([{"embedding":[0.5,-1e39]}])"), Not(IsOk()));
  // 1e-50 is too small for a float and rounds to 0, null reads as 0, and the last number is the
  // largest float, which must still be accepted.
  auto small = DecodeChunks(R"([{"embedding":[1e-50,null,3.4028235e38]}])");
  ASSERT_THAT(small, IsOk());
  EXPECT_EQ((*small)[0].embedding, (std::vector<float>{0, 0, std::numeric_limits<float>::max()}));
  EXPECT_FALSE(DecodeChunks(R"([{"index":"x"}])").has_value());
}

TEST_F(FilesTest, LoadEmbeddingsReadsEachVectorAtItsOffset) {
  std::vector<float> data = {1, 2, 3, 4, 5, 6};
  // The explicit length is needed because the header contains zero bytes, which would otherwise
  // end the string after one byte.
  std::string bytes("\x03\x00\x00\x00", 4);
  bytes.append(reinterpret_cast<const char*>(data.data()), data.size() * 4);
  testing::WriteFile(dir_.path() / kEmbeddingsFile, bytes);
  std::vector<Chunk> chunks(2);
  ASSERT_THAT(LoadEmbeddings(dir_.path() / kEmbeddingsFile, chunks), IsOk());
  EXPECT_EQ(chunks[0].embedding, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(chunks[1].embedding, (std::vector<float>{4, 5, 6}));

  // The file holds 4 + 6*4 = 28 bytes, enough for two vectors of dimension 3 but not for a third.
  std::vector<Chunk> three(3);
  base::Status short_file = LoadEmbeddings(dir_.path() / kEmbeddingsFile, three);
  ASSERT_THAT(short_file, Not(IsOk()));
  EXPECT_THAT(short_file.error().message(), HasSubstr("3 chunks of dimension 3 need 40"));

  // Two bytes cannot even hold the dimension header.
  testing::WriteFile(dir_.path() / kEmbeddingsFile, "ab");
  EXPECT_THAT(LoadEmbeddings(dir_.path() / kEmbeddingsFile, chunks), Not(IsOk()));
}

}  // namespace
}  // namespace desktop::knowledge
