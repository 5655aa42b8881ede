// What the memory files hold at rest once the stores are keyed: sealed values
// and digest-form full-text rows, never the words of a sealed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/testing/result_matchers.h"
#include "base/text/base64.h"
#include "clients/agent/desktop/internal/memory/episode_store.h"
#include "clients/agent/desktop/internal/memory/fact_store.h"
#include "clients/agent/desktop/internal/memory/fts_index.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kSecret[] = "at rest secret";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a database (main, write-ahead log, shared memory) that hold `word`.
std::vector<std::string> FilesHolding(const std::filesystem::path& db, std::string_view word) {
  std::vector<std::string> found;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path p = db.string() + suffix;
    if (!std::filesystem::exists(p)) continue;
    if (ReadFile(p).find(word) != std::string::npos) found.push_back(p.filename().string());
  }
  return found;
}

std::string RunCommand(const std::string& cmd) {
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

Fact SealedFact() {
  Fact f;
  f.category = "preference";
  f.subject = "User";
  f.predicate = "keeps";
  f.object = "a quokkasaurus diary";
  f.privacy = "private";
  return f;
}

Episode SealedEpisode() {
  Episode e;
  e.session_id = "s1";
  e.title = "Diary";
  e.event_type = "interaction";
  e.content = "talked about the zanzibarine notebook";
  e.privacy = "private";
  return e;
}

class AtRestTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    auto facts = NewFactStore(facts_path());
    ASSERT_THAT(facts, IsOk());
    facts_ = std::move(*facts);
    auto episodes = NewEpisodicStore(episodes_path());
    ASSERT_THAT(episodes, IsOk());
    episodes_ = std::move(*episodes);
    auto crypto = NewCrypto(kSecret);
    ASSERT_THAT(crypto, IsOk());
    facts_->SetCrypto(*crypto);
    episodes_->SetCrypto(*crypto);
  }

  void Close() {
    ASSERT_THAT(facts_->Close(), IsOk());
    ASSERT_THAT(episodes_->Close(), IsOk());
  }

  std::vector<std::string> FoundFacts(std::string_view query) {
    auto found = facts_->Search(ctx_, query, {});
    EXPECT_THAT(found, IsOk());
    std::vector<std::string> objects;
    for (const Fact& f : found.value_or(std::vector<Fact>{})) objects.push_back(f.object);
    return objects;
  }

  std::vector<std::string> FoundEpisodes(std::string_view query) {
    auto found = episodes_->SearchWithOptions(ctx_, query, {});
    EXPECT_THAT(found, IsOk());
    std::vector<std::string> contents;
    for (const Episode& e : found.value_or(std::vector<Episode>{})) contents.push_back(e.content);
    return contents;
  }

  std::filesystem::path facts_path() const { return folder_.path() / "facts.db"; }
  std::filesystem::path episodes_path() const { return folder_.path() / "episodes.db"; }

  testing::TempFolder folder_;
  base::Context ctx_;
  std::unique_ptr<FactStore> facts_;
  std::unique_ptr<EpisodicStore> episodes_;
};

TEST_F(AtRestTest, SealedWordsAreInNoFileYetFound) {
  ASSERT_THAT(facts_->Add(ctx_, SealedFact()), IsOk());
  ASSERT_THAT(episodes_->Record(ctx_, SealedEpisode()), IsOk());

  EXPECT_THAT(FilesHolding(facts_path(), "quokkasaurus"), IsEmpty());
  EXPECT_THAT(FilesHolding(episodes_path(), "zanzibarine"), IsEmpty());
  EXPECT_THAT(FoundFacts("quokkasaurus"), ElementsAre("a quokkasaurus diary"));
  EXPECT_THAT(FoundFacts("Quokkasaurus DIARY"), ElementsAre("a quokkasaurus diary"));
  EXPECT_THAT(FoundEpisodes("zanzibarine"), ElementsAre(SealedEpisode().content));

  Close();
  EXPECT_THAT(FilesHolding(facts_path(), "quokkasaurus"), IsEmpty());
  EXPECT_THAT(FilesHolding(episodes_path(), "zanzibarine"), IsEmpty());
  Open();
  EXPECT_THAT(FoundFacts("quokkasaurus"), ElementsAre("a quokkasaurus diary"));
  EXPECT_THAT(FoundEpisodes("notebook zanzibarine"), ElementsAre(SealedEpisode().content));
}

TEST_F(AtRestTest, QueryFormsWithACipher) {
  Fact plain;
  plain.category = "goal";
  plain.subject = "User";
  plain.predicate = "writes";
  plain.object = "alpha beta";
  ASSERT_THAT(facts_->Add(ctx_, plain), IsOk());
  // A token the tokenizer splits (the ideographic space is no letter)
  // becomes a phrase of digests.
  EXPECT_THAT(FoundFacts("alpha\u3000beta"), ElementsAre("alpha beta"));
  EXPECT_THAT(FoundFacts("beta\u3000alpha"), IsEmpty());
  // Subjects stay plain and are found in their own form.
  EXPECT_THAT(FoundFacts("writes"), ElementsAre("alpha beta"));
  // A capital operator word still fails the full-text stages; the LIKE stage
  // cannot see into sealed objects.
  EXPECT_THAT(FoundFacts("alpha AND beta"), IsEmpty());
}

TEST_F(AtRestTest, PlainRowsOfOlderFilesAreRewrittenOnKeying) {
  ASSERT_THAT(facts_->Add(ctx_, SealedFact()), IsOk());
  ASSERT_THAT(episodes_->Record(ctx_, SealedEpisode()), IsOk());
  Close();
  // An older writer kept the plain words in the index beside sealed values.
  {
    auto facts = testing::OpenRaw(facts_path());
    ASSERT_NE(facts, nullptr);
    testing::Exec(*facts, "UPDATE facts_fts SET object = 'a quokkasaurus diary'");
    testing::ForgetMarks(*facts);
    auto episodes = testing::OpenRaw(episodes_path());
    ASSERT_NE(episodes, nullptr);
    testing::Exec(*episodes,
                  "UPDATE episodes_fts SET content = 'talked about the zanzibarine notebook'");
    testing::ForgetMarks(*episodes);
  }
  ASSERT_THAT(FilesHolding(facts_path(), "quokkasaurus"), ElementsAre("facts.db"));

  Open();  // keys the stores
  {
    auto raw = testing::OpenRaw(facts_path());
    EXPECT_THAT(testing::QueryText(*raw, "SELECT object FROM facts_fts"),
                ::testing::Not(::testing::HasSubstr("quokkasaurus")));
  }
  EXPECT_THAT(FoundFacts("quokkasaurus"), ElementsAre("a quokkasaurus diary"));
  EXPECT_THAT(FoundEpisodes("zanzibarine"), ElementsAre(SealedEpisode().content));
  Close();
  EXPECT_THAT(FilesHolding(facts_path(), "quokkasaurus"), IsEmpty());
  EXPECT_THAT(FilesHolding(episodes_path(), "zanzibarine"), IsEmpty());
}

// Keying reads every sealed value unless the file is marked digested. Words
// put back in the clear behind the stores' backs, with the marks in place,
// show whether it did; once the marks go, the next keying digests them.
TEST_F(AtRestTest, KeyingGoesOverSealedValuesOnlyWhenTheFileIsNotMarkedDigested) {
  ASSERT_THAT(facts_->Add(ctx_, SealedFact()), IsOk());
  Close();
  auto raw = testing::OpenRaw(facts_path());
  ASSERT_NE(raw, nullptr);
  testing::Exec(*raw, "UPDATE facts_fts SET object = 'a quokkasaurus diary'");

  Open();
  EXPECT_EQ(testing::QueryText(*raw, "SELECT object FROM facts_fts"), "a quokkasaurus diary")
      << "keying a file marked digested went over its sealed values";
  Close();
  testing::ForgetMarks(*raw);
  Open();
  EXPECT_TRUE(LooksDigested(testing::QueryText(*raw, "SELECT object FROM facts_fts")));
  EXPECT_THAT(FoundFacts("quokkasaurus"), ElementsAre("a quokkasaurus diary"));
}

// A value given already in its sealed form (one carried over that did not
// open under this secret) is indexed as it is: the write takes the file's
// mark away, so the next keying turns the row into digests as it does for
// older files.
TEST_F(AtRestTest, AValueWrittenInItsSealedFormIsDigestedAtTheNextKeying) {
  auto other = NewCrypto("another secret");
  ASSERT_THAT(other, IsOk());
  auto sealed = (*other)->Encrypt("words of another key");
  ASSERT_THAT(sealed, IsOk());
  Fact fact = SealedFact();
  fact.object = *sealed;
  ASSERT_THAT(facts_->Add(ctx_, fact), IsOk());
  Episode episode = SealedEpisode();
  episode.content = *sealed;
  ASSERT_THAT(episodes_->Record(ctx_, episode), IsOk());
  Close();
  auto facts = testing::OpenRaw(facts_path());
  auto episodes = testing::OpenRaw(episodes_path());
  ASSERT_TRUE(facts && episodes);
  ASSERT_FALSE(LooksDigested(testing::QueryText(*facts, "SELECT object FROM facts_fts")));
  ASSERT_FALSE(LooksDigested(testing::QueryText(*episodes, "SELECT content FROM episodes_fts")));

  Open();
  EXPECT_TRUE(LooksDigested(testing::QueryText(*facts, "SELECT object FROM facts_fts")));
  EXPECT_TRUE(LooksDigested(testing::QueryText(*episodes, "SELECT content FROM episodes_fts")));
}

TEST_F(AtRestTest, SealedValuesOpenWithAStandardAesGcm) {
  if (RunCommand("/usr/bin/python3 -c 'import cryptography'") != "") {
    GTEST_SKIP() << "python3-cryptography is not installed";
  }
  ASSERT_THAT(facts_->Add(ctx_, SealedFact()), IsOk());
  auto raw = testing::OpenRaw(facts_path());
  std::string sealed = testing::QueryText(*raw, "SELECT object FROM facts");
  ASSERT_THAT(sealed, StartsWith("enc:"));
  // The key is the SHA-256 of the secret; the value is the nonce, the
  // ciphertext and the tag.
  std::string script =
      "import base64, hashlib, sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = hashlib.sha256(sys.argv[1].encode()).digest()\n"
      "raw = base64.b64decode(sys.argv[2][4:])\n"
      "sys.stdout.write(AESGCM(key).decrypt(raw[:12], raw[12:], None).decode())\n";
  std::ofstream(folder_.path() / "open.py") << script;
  EXPECT_EQ(RunCommand("/usr/bin/python3 '" + (folder_.path() / "open.py").string() + "' '" +
                       kSecret + "' '" + sealed + "'"),
            "a quokkasaurus diary");
}

}  // namespace
}  // namespace desktop::memory
