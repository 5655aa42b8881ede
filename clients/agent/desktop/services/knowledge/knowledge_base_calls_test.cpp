/*
 * Drives the knowledge-base calls as the page would: JSON arguments go through the dispatcher and
 * the JSON reply is checked, so registration, decoding and encoding are tested along with the
 * calls. The fixture puts a hub and a real knowledge service in one temporary folder and points
 * the embedder at a local endpoint, which also counts requests. A recording emitter catches the
 * completion event, the signal that a background job is over. Clearing installed_ hides the
 * service to act out the time before a bootstrap.
 */
#include "clients/agent/desktop/services/knowledge/knowledge_base_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "engine/docparse/testing/document_makers.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace fs = std::filesystem;
using base::json::Value;
using base::testing::RecordedRequest;
using base::testing::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A hub and a knowledge service in one temporary data folder, with the
// embeddings endpoint on the loopback answering deterministic vectors.
class KnowledgeBaseCallsTest : public ::testing::Test {
 protected:
  // Order matters: the calls need the hub and, through Current(), the service, and the dispatcher
  // needs the calls. A failed ASSERT here skips the test body but not TearDown.
  void SetUp() override {
    AgentServiceOptions options;
    options.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    hub_ = std::make_unique<AgentService>(std::move(options));
    hub_->SetEmitter(emitter_);
    auto opened = knowledge::NewService({.data_dir = dir_.path()});
    ASSERT_THAT(opened, IsOk());
    service_ = std::move(*opened);
    service_->SetEmbedder(endpoint_.Embedder());
    // bootstrapped is left unset, so a null from Current() is the sole sign that there is no
    // knowledge base.
    calls_ = std::make_unique<KnowledgeBaseCalls>(
        *hub_, KnowledgeBaseHooks{.service = [this] { return Current(); }});
    RegisterKnowledgeBaseCalls(dispatcher_, *calls_);
  }
  void TearDown() override {
    // Goes first because its destructor waits for running jobs, which still use the service and
    // the hub.
    calls_.reset();
    // Null when SetUp stopped before the service was opened.
    if (service_) {
      ASSERT_THAT(service_->Close(), IsOk());
    }
    hub_.reset();
  }

  std::shared_ptr<knowledge::Service> Current() {
    std::lock_guard lock(mu_);
    return installed_ ? service_ : nullptr;
  }
  // Hides the service without closing it, so TearDown can still close it.
  void Uninstall() {
    std::lock_guard lock(mu_);
    installed_ = false;
  }

  // name may carry a folder, as "BIOLOGY/d.md" does, which lets a test match on the path alone.
  std::string Markdown(const std::string& name, const std::string& topic) {
    return dir_
        .Write("sources/" + name,
               "# " + topic + "\n\n" + knowledge::testing::Paragraphs(3, 40, topic))
        .string();
  }
  // A PDF whose only page is a picture: no text can be extracted from it.
  std::string ImageOnlyPdf(const std::string& name) {
    return dir_
        .Write("sources/" + name,
               engine::docparse::testing::MakePdf({{.lines = {}, .image = true}}))
        .string();
  }
  std::string TextPdf(const std::string& name, const std::string& line) {
    return dir_
        .Write("sources/" + name,
               engine::docparse::testing::MakePdf({{.lines = {line, line + " again"}}}))
        .string();
  }

  // A dispatch error comes back as it is, so tests can compare the message; only a successful
  // reply is parsed.
  base::Result<Value> Call(const std::string& method, const std::string& args) {
    ASSIGN_OR_RETURN(std::string reply, dispatcher_.Dispatch("AgentService", method, args));
    return base::json::Parse(reply);
  }
  // Writes the positional argument array. A method that takes a list needs one more level: the
  // list is a single argument, so its text looks like [[{...}]].
  static std::string Args(std::initializer_list<Value> args) {
    return base::json::Write(Value(base::json::Array(args)));
  }
  // Blank name and type leave the choice to the import: respiration.md sent without a name is
  // listed under its file name.
  static Value Request(const std::string& path, const std::string& name = "",
                       const std::string& type = "") {
    return Value::MakeObject({{"file_path", path}, {"name", name}, {"doc_type", type}});
  }
  static std::vector<std::string> Names(const Value& docs) {
    std::vector<std::string> out;
    for (const Value& d : docs.AsArray()) out.push_back(d.Find("name")->AsString());
    return out;
  }

  // Members are destroyed in reverse order, so the folder goes last, after whatever may still have
  // files open in it.
  base::testing::ScopedTempDir dir_{"zk-kb-calls"};
  knowledge::testing::EmbeddingsEndpoint endpoint_;
  std::shared_ptr<testing::RecordingEmitter> emitter_ =
      std::make_shared<testing::RecordingEmitter>();
  std::unique_ptr<AgentService> hub_;
  std::shared_ptr<knowledge::Service> service_;
  std::mutex mu_;  // guards installed_
  bool installed_ = true;
  std::unique_ptr<KnowledgeBaseCalls> calls_;
  Dispatcher dispatcher_;
};

// The arguments have the right count and shape, so the refusal comes from the service check. Two
// entries pin its place: the empty list for the async import would otherwise give "no documents to
// import", and SetKBVectorIndex is refused though it uses nothing of the service.
TEST_F(KnowledgeBaseCallsTest, EveryCallNeedsTheKnowledgeBase) {
  Uninstall();
  const std::pair<std::string, std::string> calls[] = {
      {"ImportKnowledgeDocument", R"(["/x.md","",""])"},
      {"ImportKnowledgeDocuments", R"([[{"file_path":"/x.md"}]])"},
      {"ImportKnowledgeDocumentsAsync", R"([[]])"},
      {"GetKBImportJob", R"(["j"])"},
      {"ListKnowledgeDocuments", R"(["",""])"},
      {"GetKnowledgeDocument", R"(["d"])"},
      {"DeleteKnowledgeDocument", R"(["d"])"},
      {"GetKBStats", "[]"},
      {"ListFailedDocuments", "[]"},
      {"ConfigureEmbedding", R"(["openai_compatible","","",""])"},
      {"SetKBVectorIndex", R"(["sifta_hybrid"])"},
  };
  for (const auto& [method, args] : calls) {
    auto reply = dispatcher_.Dispatch("AgentService", method, args);
    ASSERT_THAT(reply, Not(IsOk())) << method;
    EXPECT_EQ(reply.error().message(), "knowledge base not initialized") << method;
  }
  EXPECT_EQ(endpoint_.requests(), 0);

  // A service that exists before any bootstrap is not offered either.
  KnowledgeBaseCalls early(
      *hub_, {.service = [this] { return service_; }, .bootstrapped = [] { return false; }});
  EXPECT_EQ(early.ListKnowledgeDocuments("", "").error().message(),
            "knowledge base not initialized");
}

TEST_F(KnowledgeBaseCallsTest, AsyncJobWithAMissingFile) {
  // A shared future can be waited on by several endpoint requests. If an ASSERT leaves the test
  // early, destroying the promise makes the future ready as well, so the job is not stuck and
  // TearDown can join it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  endpoint_.set_script([released](const RecordedRequest&, int) -> std::optional<Reply> {
    released.wait();
    return std::nullopt;
  });
  std::string good = Markdown("photosynthesis.md", "chlorophyll");
  std::string missing = (dir_.path() / "sources" / "gone.md").string();

  // The call returns while the embeddings endpoint still holds its reply.
  auto id =
      Call("ImportKnowledgeDocumentsAsync",
           Args({Value(base::json::Array{Request(good, "Photosynthesis"), Request(missing)})}));
  ASSERT_THAT(id, IsOk());
  ASSERT_TRUE(id->is_string());
  // The job cannot be done yet, since the good file needs an embedding reply that is still held
  // back. This makes the checks on the running record independent of timing.
  auto running = Call("GetKBImportJob", Args({*id}));
  ASSERT_THAT(running, IsOk());
  EXPECT_EQ(*running->Find("done"), Value(false));
  EXPECT_TRUE(running->Find("docs")->is_null());
  EXPECT_EQ(running->Find("requests")->AsArray().size(), 2u);
  EXPECT_EQ(*running->Find("error"), Value(""));

  release.set_value();
  // RunJob completes the record before it emits, so once the event is here the next read must show
  // done.
  ASSERT_TRUE(emitter_->WaitFor(kKBImportCompleteEvent));
  auto job = Call("GetKBImportJob", Args({*id}));
  ASSERT_THAT(job, IsOk());
  EXPECT_EQ(*job->Find("done"), Value(true));
  EXPECT_THAT(job->Find("error")->AsString(), StartsWith("import " + missing + ": "));
  const base::json::Array& docs = job->Find("docs")->AsArray();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(*docs[0].Find("name"), Value("Photosynthesis"));
  EXPECT_EQ(*docs[0].Find("status"), Value("indexed"));
  EXPECT_GT(docs[0].Find("chunk_count")->GetInt64().value_or(0), 0);
  // The missing file keeps its place as the second entry but has no id, so Convert leaves its
  // count at 0.
  EXPECT_EQ(*docs[1].Find("id"), Value(""));
  EXPECT_EQ(*docs[1].Find("error"), Value("")) << "the key is present even when empty";
  EXPECT_EQ(*docs[1].Find("chunk_count"), Value(0));

  std::vector<testing::RecordedEvent> events = emitter_->events();
  // One event for the whole batch, not one per file.
  ASSERT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.name == kKBImportCompleteEvent; }),
            1);
  const testing::RecordedEvent& done = events.back();
  EXPECT_EQ(*done.payload.Find("jobId"), *id);
  EXPECT_EQ(*done.payload.Find("error"), *job->Find("error"));
  EXPECT_EQ(*done.payload.Find("docs"), *job->Find("docs"));

  // The job's last log call comes before the event is emitted, so the log can be read now without
  // more waiting.
  std::string log = dir_.Read("logs/knowledge.log");
  EXPECT_THAT(log, HasSubstr("ImportKnowledgeDocumentsAsync start files=2"));
  EXPECT_THAT(log, HasSubstr("runKBImportJob start job=" + id->AsString() + " files=2"));
  EXPECT_THAT(log, HasSubstr("runKBImportJob error job=" + id->AsString()));
  // imported counts the entries in docs, the blank one for the missing file included: 2 here.
  EXPECT_THAT(log, HasSubstr("runKBImportJob complete job=" + id->AsString() +
                             " imported=2 err=\"import "));
}

TEST_F(KnowledgeBaseCallsTest, JobErrorsAndUnknownJobs) {
  EXPECT_EQ(Call("ImportKnowledgeDocumentsAsync", "[[]]").error().message(),
            "no documents to import");
  // A null list decodes as an empty one and meets the same refusal.
  EXPECT_EQ(Call("ImportKnowledgeDocumentsAsync", "[null]").error().message(),
            "no documents to import");
  EXPECT_EQ(Call("GetKBImportJob", R"(["no-such-job"])").error().message(), "job not found");
}

TEST_F(KnowledgeBaseCallsTest, SynchronousImportReturnsOnlyTheError) {
  // One PDF per batch: the PDF reader's colour library is not safe to run
  // twice at once under the thread checker.
  std::string good = Markdown("respiration.md", "mitochondria");
  std::string bad = ImageOnlyPdf("scan.pdf");
  auto reply = Call("ImportKnowledgeDocuments",
                    Args({Value(base::json::Array{Request(good), Request(bad)})}));
  ASSERT_THAT(reply, Not(IsOk()));
  EXPECT_THAT(reply.error().message(), StartsWith("import " + bad + ": "));
  EXPECT_THAT(reply.error().message(), HasSubstr("no text layer"));

  // The error says nothing of the file that succeeded, so the list is read back: both files are
  // stored, the failed one too.
  auto listed = Call("ListKnowledgeDocuments", R"(["",""])");
  ASSERT_THAT(listed, IsOk());
  EXPECT_THAT(Names(*listed), ::testing::UnorderedElementsAre("respiration.md", "scan.pdf"));

  auto failed = Call("ListFailedDocuments", "[]");
  ASSERT_THAT(failed, IsOk());
  ASSERT_EQ(failed->AsArray().size(), 1u);
  EXPECT_EQ(*failed->AsArray()[0].Find("name"), Value("scan.pdf"));
  EXPECT_EQ(*failed->AsArray()[0].Find("status"), Value("error"));

  auto stats = Call("GetKBStats", "[]");
  ASSERT_THAT(stats, IsOk());
  // document_count includes the failed one: 1 failure among 2 documents.
  EXPECT_EQ(*stats->Find("failed_count"), Value(1));
  EXPECT_EQ(*stats->Find("document_count"), Value(2));
}

TEST_F(KnowledgeBaseCallsTest, SingleImportGetAndDelete) {
  auto imported =
      Call("ImportKnowledgeDocument",
           Args({Value(TextPdf("cells.pdf", "The nucleus holds DNA")), Value("Cells"), Value("")}));
  ASSERT_THAT(imported, IsOk());
  EXPECT_EQ(*imported->Find("doc_type"), Value("textbook"));
  EXPECT_EQ(*imported->Find("content_type"), Value(".pdf"));
  EXPECT_EQ(*imported->Find("status"), Value("indexed"));
  EXPECT_GT(imported->Find("chunk_count")->GetInt64().value_or(0), 0);
  std::vector<std::string> keys;
  // Walking the object gives its keys in the order they were written, so ElementsAre fixes the
  // field order and not just the set.
  for (const auto& [k, v] : imported->AsObject()) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "name", "file_path", "storage_path", "doc_type",
                                           "content_type", "status", "error", "chunk_count",
                                           "created_at", "updated_at"));
  Value id = *imported->Find("id");
  auto got = Call("GetKnowledgeDocument", Args({id}));
  ASSERT_THAT(got, IsOk());
  // Compares the chunk count and both times too, so a stored document must read back exactly as
  // the import reported it.
  EXPECT_EQ(*got, *imported);

  ASSERT_THAT(Call("DeleteKnowledgeDocument", Args({id})), IsOk());
  auto gone = Call("GetKnowledgeDocument", Args({id}));
  ASSERT_THAT(gone, Not(IsOk()));
  EXPECT_EQ(gone.error().message(), "document not found: " + id.AsString());

  auto bad = Call("ImportKnowledgeDocument",
                  Args({Value(ImageOnlyPdf("blank.pdf")), Value(""), Value("")}));
  ASSERT_THAT(bad, Not(IsOk()));
  EXPECT_THAT(bad.error().message(), HasSubstr("no text layer"));
}

TEST_F(KnowledgeBaseCallsTest, TypeFilterAndCaseInsensitiveSearch) {
  // "Exam tips" has "bio" only in its folder, BIOLOGY, and "bio textbook" has the type "textbook".
  // With the type "notes" the search "bio" must therefore find the first through its path and drop
  // the second for its type.
  ASSERT_TRUE(Call("ImportKnowledgeDocuments",
                   Args({Value(base::json::Array{
                       Request(Markdown("a.md", "alpha"), "Biology revision", "notes"),
                       Request(Markdown("b.md", "beta"), "bio textbook", "textbook"),
                       Request(Markdown("c.md", "gamma"), "Chemistry", "notes"),
                       Request(Markdown("BIOLOGY/d.md", "delta"), "Exam tips", "notes")})}))
                  .has_value());
  struct Case {
    std::string type;
    std::string search;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", "", {"Biology revision", "bio textbook", "Chemistry", "Exam tips"}},
      {"notes", "bio", {"Biology revision", "Exam tips"}},  // the name or the path
      {"notes", "BIO", {"Biology revision", "Exam tips"}},
      {"textbook", "", {"bio textbook"}},
      {"past_paper", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "/" + c.search);
    auto listed = Call("ListKnowledgeDocuments", Args({Value(c.type), Value(c.search)}));
    ASSERT_THAT(listed, IsOk());
    // Order is left out of this check. A type with no documents is a success with an empty list.
    EXPECT_THAT(Names(*listed), ::testing::UnorderedElementsAreArray(c.want));
  }
}

// Compares the raw text, because key order is the point here. An empty base still reports a model
// and a dimension, and gives [] rather than null for the failed documents.
TEST_F(KnowledgeBaseCallsTest, StatsKeysInByteOrder) {
  auto reply = dispatcher_.Dispatch("AgentService", "GetKBStats", "[]");
  ASSERT_THAT(reply, IsOk());
  EXPECT_EQ(*reply,
            R"({"avg_chunk_size":0,"chunk_count":0,"document_count":0,"embedding_dimension":1536,)"
            R"("embedding_model":"test-embedding","failed_count":0,"failed_documents":[],)"
            R"("index_type":"sifta_hybrid"})");
}

TEST_F(KnowledgeBaseCallsTest, ConfigureEmbedding) {
  auto refused = Call("ConfigureEmbedding", R"(["openai","k","m","http://127.0.0.1:1"])");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "unsupported embedding provider: openai");

  const std::string before = dir_.Read("config.json");
  ASSERT_TRUE(Call("ConfigureEmbedding", R"(["openai_compatible","","",""])").has_value());
  auto stats = Call("GetKBStats", "[]");
  ASSERT_THAT(stats, IsOk());
  // The fixture's embedder reports "test-embedding", so this name shows that the new one is in use
  // and that a blank model is replaced by a default.
  EXPECT_EQ(*stats->Find("embedding_model"), Value("text-embedding-3-small"));
  EXPECT_EQ(*stats->Find("embedding_dimension"), Value(1536));
  EXPECT_EQ(endpoint_.requests(), 0) << "nothing is sent";
  EXPECT_EQ(dir_.Read("config.json"), before) << "nothing is written";
}

TEST_F(KnowledgeBaseCallsTest, VectorIndexTypes) {
  struct Case {
    std::string type;
    std::string want_error;
  };
  const Case cases[] = {
      {"sifta_hybrid", ""},
      {"brute_force", ""},
      {"vss",
       "sqlite-vss (vss) is no longer supported; the desktop KB now uses sifta hybrid retrieval"},
      {"faiss", "unsupported vector index type: faiss"},
      {"", "unsupported vector index type: "},
  };
  for (const Case& c : cases) {
    auto reply = Call("SetKBVectorIndex", Args({Value(c.type)}));
    // An empty want_error stands for success, so the row with the empty type needs its full
    // message, which ends right after the colon and space.
    if (c.want_error.empty()) {
      EXPECT_THAT(reply, IsOk()) << c.type;
    } else {
      ASSERT_THAT(reply, Not(IsOk())) << c.type;
      EXPECT_EQ(reply.error().message(), c.want_error);
    }
  }
}

}  // namespace
}  // namespace desktop::services
