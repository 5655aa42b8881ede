// The model bootstrap in a temporary data folder, with the built-in gateway
// pointed at a loopback server that answers chat completions and embeddings.
#include "clients/agent/desktop/services/settings/model_bootstrap.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/owner_only.h"
#include "base/testing/process_counts.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/services/account/tool_registration.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/settings/llm_settings.h"
#include "clients/agent/desktop/services/testing/builtin_tool_names.h"
#include "engine/config/store.h"
#include "engine/provider/openai/test_events.h"

namespace desktop::services {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using base::testing::IsOk;
using base::testing::RecordedRequest;
using base::testing::Reply;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kGatewayKey[] = "gw-AAAAbbbbCCCCddddEEEEff";
constexpr char kMemoryWord[] = "Quokkaberry";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One vector per input, like an embeddings service.
Reply Embeddings(const RecordedRequest& r) {
  auto body = base::json::Parse(r.body);
  size_t n = 0;
  if (body.has_value()) {
    if (const Value* input = body->Find("input"); input != nullptr && input->is_array()) {
      n = input->AsArray().size();
    }
  }
  base::json::Array data;
  for (size_t i = 0; i < n; ++i) {
    data.push_back(Value::MakeObject(
        {{"index", static_cast<int64_t>(i)},
         {"embedding", Value::MakeArray({Value(0.5), Value(static_cast<int64_t>(i)), Value(1)})}}));
  }
  return Reply::Json(base::json::Write(Value::MakeObject({{"data", Value(std::move(data))}})));
}

class BootstrapTest : public ::testing::Test {
 protected:
  BootstrapTest() {
    server_.Handle("/v1/embeddings", Embeddings);
    server_.On("/v1/chat/completions",
               Reply::EventStream()
                   .Data(engine::provider::openai::DeltaEvent(R"({"content":"hello back"})"))
                   .Data(engine::provider::openai::DeltaEvent("{}", R"("stop")"))
                   .Data("[DONE]"));
    env_.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    env_.get_env = [this](const std::string& name) -> std::optional<std::string> {
      std::lock_guard lock(mu_);
      auto it = vars_.find(name);
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
    env_.random_bytes = [](std::span<unsigned char> out) -> base::Status {
      std::fill(out.begin(), out.end(), 0xab);
      return base::Ok();
    };
    env_.warn = [](std::string_view) {};

    AgentServiceOptions hub_options;
    hub_options.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    hub_ = std::make_unique<AgentService>(std::move(hub_options));
    hub_->SetEmitter(events_);

    ToolRegistrationOptions tool_options;
    tool_options.refresh_path = [] {};
    tool_options.log = [](std::string_view) {};
    tools_ = std::make_unique<ToolRegistration>(*hub_, std::move(tool_options));
    boot_ = std::make_unique<ModelBootstrap>(*hub_, *tools_, Options());
  }

  ~BootstrapTest() override {
    boot_.reset();
    tools_.reset();
    hub_.reset();
    if (kb_) kb_->Close().IgnoreError();  // the folder goes away with the test
    if (engine_) engine_->Close().IgnoreError();
  }

  ModelBootstrapOptions Options() {
    ModelBootstrapOptions o;
    o.provider.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    o.provider.policies = {};
    o.config_env = [this]() -> const config::Environment& { return env_; };
    o.gateway = [this] { return GatewaySettings{server_.Url("/v1"), gateway_key_}; };
    o.knowledge_service = [this]() -> base::Result<std::shared_ptr<knowledge::Service>> {
      std::lock_guard lock(mu_);
      if (kb_fails_) return base::Fail("knowledge store is locked");
      if (!kb_) {
        knowledge::ServiceOptions so;
        so.data_dir = dir_.path();
        ASSIGN_OR_RETURN(std::unique_ptr<knowledge::Service> opened, knowledge::NewService(so));
        kb_ = std::move(opened);
      }
      return kb_;
    };
    o.memory_engine = [this]() -> base::Result<std::shared_ptr<memory::Engine>> {
      std::lock_guard lock(mu_);
      if (memory_fails_) return base::Fail("fact store: disk on fire");
      if (!engine_) {
        ASSIGN_OR_RETURN(engine_, memory::NewEngineAt(dir_.Path("memory")));
      }
      return engine_;
    };
    o.note_service = [this] { return note::NewServiceAt(dir_.Path("notes")); };
    o.start_history_workers = [] {};
    o.warn = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      warnings_ += line;
    };
    o.say = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      said_ += line;
    };
    return o;
  }

  std::vector<std::string> ToolNames() const {
    std::vector<std::string> out;
    for (const auto& t : hub_->registry()->GetAll()) out.push_back(t->Name());
    return out;
  }
  std::pair<std::string, std::string> DefaultModel() {
    ProviderBundleOptions o;
    o.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    auto store = OpenLLMConfig(o);
    EXPECT_THAT(store, IsOk());
    return (*store)->Settings();
  }
  std::string Warnings() {
    std::lock_guard lock(mu_);
    return warnings_;
  }
  // The memory files that hold the word in clear.
  std::vector<std::string> MemoryFilesHolding(std::string_view word) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.Path("memory"))) {
      if (ReadFile(e.path()).find(word) != std::string::npos) {
        out.push_back(base::fs::Utf8FromPath(e.path().filename()));
      }
    }
    return out;
  }
  void NoteAFact() {
    auto tool = hub_->registry()->Get("memory_note");
    ASSERT_THAT(tool, IsOk());
    auto noted = (*tool)->Execute(base::Context::Background(),
                                  fmt::format(R"({{"text":"likes {}"}})", kMemoryWord));
    ASSERT_THAT(noted, IsOk());
  }

  base::testing::ScopedTempDir dir_{"zk-boot"};
  base::testing::TestServer server_;
  std::mutex mu_;  // guards vars_, the stores and the captured lines
  std::map<std::string, std::string> vars_;
  config::Environment env_;
  std::string gateway_key_ = kGatewayKey;
  bool kb_fails_ = false;
  bool memory_fails_ = false;
  std::shared_ptr<knowledge::Service> kb_;
  std::shared_ptr<memory::Engine> engine_;
  std::string warnings_;
  std::string said_;
  std::shared_ptr<testing::RecordingEmitter> events_ =
      std::make_shared<testing::RecordingEmitter>();
  std::unique_ptr<AgentService> hub_;
  std::unique_ptr<ToolRegistration> tools_;
  std::unique_ptr<ModelBootstrap> boot_;
};

TEST_F(BootstrapTest, FirstBootstrapMakesTheStackReady) {
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());

  EXPECT_EQ(DefaultModel(), std::make_pair(std::string("vorn"), std::string("llm-ultra")));
  // The built-in tools with the knowledge base's, the memory's and the notes'.
  const std::vector<std::string> want = testing::BuiltinToolNamesAnd(
      {"delete_knowledge_document", "import_knowledge_document", "list_knowledge_documents",
       "memory_note", "memory_recall", "memory_search", "note_create", "note_delete", "note_edit",
       "query_knowledge_base"});
  EXPECT_EQ(ToolNames(), want);
  // The page hears that the stack is up once, after the context figures.
  const std::vector<testing::RecordedEvent> events = events_->events();
  auto context = std::find_if(events.begin(), events.end(),
                              [](const auto& e) { return e.name == "agent:context"; });
  auto ready = std::find_if(events.begin(), events.end(),
                            [](const auto& e) { return e.name == kStackReadyEvent; });
  ASSERT_NE(ready, events.end());
  EXPECT_LT(context, ready);
  EXPECT_EQ(ready->Json(), R"({"ok":true})");
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.name == kStackReadyEvent; }),
            1);
  EXPECT_EQ(Warnings(), "");
  EXPECT_NE(boot_->KnowledgeService(), nullptr);
  EXPECT_NE(boot_->NoteService(), nullptr);
  EXPECT_EQ(boot_->BaseURL(), server_.Url("/v1"));

  // The installed factory reaches the gateway with its key.
  SendResult sent = hub_->SendMessage("hi");
  ASSERT_THAT(sent.error, IsOk());
  auto chats = server_.requests("/v1/chat/completions");
  ASSERT_FALSE(chats.empty());
  EXPECT_EQ(chats.back().Header("Authorization"), std::string("Bearer ") + kGatewayKey);
  EXPECT_THAT(chats.back().body, HasSubstr(R"("model":"llm-ultra")"));
}

TEST_F(BootstrapTest, ImportsEmbedThroughTheGatewayAndReportProgress) {
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  fs::path doc = dir_.Write("in/notes.md", "# Cells\n\nMitochondria make energy for the cell.\n");
  knowledge::ImportOutcome imported = boot_->KnowledgeService()->ImportDocument(
      base::Context::Background(), base::fs::Utf8FromPath(doc), "", "");
  ASSERT_THAT(imported.status, IsOk());

  auto embeds = server_.requests("/v1/embeddings");
  ASSERT_FALSE(embeds.empty());
  EXPECT_EQ(embeds.front().Header("Authorization"), std::string("Bearer ") + kGatewayKey);
  EXPECT_THAT(embeds.front().body, HasSubstr(R"("model":"Qwen3-VL-Embedding-8B")"));

  std::vector<testing::RecordedEvent> progress;
  for (const auto& e : events_->events()) {
    if (e.name == kImportProgressEvent) progress.push_back(e);
  }
  ASSERT_FALSE(progress.empty());
  const Value& first = progress.front().payload;
  ASSERT_NE(first.Find("docId"), nullptr);
  EXPECT_EQ(first.Find("docId")->AsString(), imported.document.id);
  EXPECT_NE(first.Find("stage"), nullptr);
  EXPECT_NE(first.Find("current"), nullptr);
  EXPECT_NE(first.Find("total"), nullptr);
}

// An import a killed run left part-way: recorded, its file copied, nothing
// indexed. Returns its id.
std::string LeaveUnfinishedImport(const fs::path& data, const fs::path& source) {
  auto kb = knowledge::NewService({.data_dir = data});
  EXPECT_THAT(kb, IsOk());
  if (!kb) return "";
  knowledge::ImportOutcome imported =
      (*kb)->ImportDocument(base::Context::Background(), base::fs::Utf8FromPath(source), "", "");
  EXPECT_THAT(imported.status, IsOk());
  const std::string id = imported.document.id;
  EXPECT_THAT((*kb)->store()->UpdateDocumentStatus(id, "parsing", ""), IsOk());
  fs::remove((*kb)->DocumentDir(id) / knowledge::kProgressFile);
  EXPECT_THAT((*kb)->Close(), IsOk());
  return id;
}

// The status of a document once it is `want`, or the last one seen when
// 30 s have gone by first.
std::string WaitForStatus(knowledge::Service& kb, const std::string& id, std::string_view want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    auto doc = kb.GetDocument(base::Context::Background(), id);
    if (!doc) return "<" + doc.error().message() + ">";
    if (doc->status == want || std::chrono::steady_clock::now() > deadline) return doc->status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The program finishes, in the background, what a killed run left of an
// import: the document is indexed with the gateway's vectors.
TEST_F(BootstrapTest, ImportsLeftUnfinishedAreFinishedAfterTheBootstrap) {
  const std::string id =
      LeaveUnfinishedImport(dir_.path(), dir_.Write("in/cut.md", "# Cut\n\nA killed import.\n"));
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  std::shared_ptr<knowledge::Service> kb = boot_->KnowledgeService();
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(WaitForStatus(*kb, id, "indexed"), "indexed");
  auto chunks = kb->store()->GetChunksByDocument(id);
  ASSERT_THAT(chunks, IsOk());
  ASSERT_FALSE(chunks->empty());
  EXPECT_EQ(chunks->front().embedding.size(), 3u);
  EXPECT_EQ(Warnings(), "");
}

// The resume never holds up the bootstrap, and quitting stops it at once:
// the document whose vectors were being fetched stays unfinished for the
// next start instead of being marked failed.
TEST_F(BootstrapTest, StoppingTheResumeLeavesTheImportForTheNextStart) {
  const std::string id =
      LeaveUnfinishedImport(dir_.path(), dir_.Write("in/cut.md", "# Cut\n\nA killed import.\n"));
  server_.On("/v1/embeddings", Reply().WithholdHeaders());
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  std::shared_ptr<knowledge::Service> kb = boot_->KnowledgeService();
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(WaitForStatus(*kb, id, "embedding"), "embedding");
  boot_->StopImportResume();
  auto doc = kb->GetDocument(base::Context::Background(), id);
  ASSERT_THAT(doc, IsOk());
  EXPECT_EQ(doc->status, "embedding");
  EXPECT_EQ(doc->error, "");
  EXPECT_EQ(Warnings(), "");
}

TEST_F(BootstrapTest, StepsThatFailAreReportedAndTheBootstrapGoesOn) {
  kb_fails_ = true;
  memory_fails_ = true;
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());

  EXPECT_THAT(Warnings(), HasSubstr("warning: failed to initialize knowledge base: knowledge "
                                    "store is locked\n"));
  EXPECT_THAT(Warnings(),
              HasSubstr("warning: failed to initialize memory engine: fact store: disk on fire\n"));
  EXPECT_THAT(ReadFile(dir_.Path("logs/history.log")),
              HasSubstr("memory engine disabled: fact store: disk on fire"));
  EXPECT_EQ(boot_->KnowledgeService(), nullptr);
  EXPECT_EQ(boot_->MemoryEngine(), nullptr);
  std::vector<std::string> names = ToolNames();
  EXPECT_THAT(names, Contains("query_knowledge_base"));  // answering without a store
  EXPECT_THAT(names, Not(Contains("memory_note")));
  auto query = hub_->registry()->Get("query_knowledge_base");
  ASSERT_THAT(query, IsOk());
  EXPECT_FALSE((*query)->Execute(base::Context::Background(), R"({"query":"x"})").has_value());
  for (const auto& e : events_->events()) EXPECT_NE(e.name, kImportProgressEvent);
}

TEST_F(BootstrapTest, UnreadableSettingsFailTheBootstrap) {
  dir_.Write("config.json", "{not json");
  auto booted = boot_->BootstrapLLM();
  ASSERT_THAT(booted, Not(IsOk()));
  EXPECT_THAT(booted.error().message(), ::testing::StartsWith("app config: "));
  EXPECT_THAT(ToolNames(), IsEmpty());
  // A page waiting for the stack stops waiting on a failure too.
  ASSERT_EQ(events_->names(), std::vector<std::string>{kStackReadyEvent});
  EXPECT_EQ(events_->events().back().Json(), R"({"ok":false})");
}

TEST_F(BootstrapTest, MemorySecretFromEnvironmentOrSettings) {
  struct Case {
    std::string name;
    std::optional<std::string> env_secret;
    std::string stored_secret;
    bool want_secret_in_file;
  };
  const std::vector<Case> cases = {
      {"generated and stored", std::nullopt, "", true},
      {"from the environment, never written", "env secret", "", false},
      {"from the settings", std::nullopt, std::string(64, 'c'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      if (engine_) engine_->Close().IgnoreError();  // its files go next
      engine_.reset();
      (void)base::fs::RemoveAll(dir_.Path("memory"));
      fs::remove(dir_.Path("config.json"));
      vars_.clear();
      if (c.env_secret) vars_[config::kSecretKeyVariable] = *c.env_secret;
    }
    if (!c.stored_secret.empty()) {
      ASSERT_TRUE(config::Update(
                      [&](config::Config& cfg) -> base::Status {
                        cfg.secret_key = c.stored_secret;
                        return base::Ok();
                      },
                      env_)
                      .has_value());
    }
    ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
    auto cfg = config::Load(env_);
    ASSERT_THAT(cfg, IsOk());
    if (c.want_secret_in_file) {
      EXPECT_EQ(cfg->secret_key.size(), 64u);
      if (!c.stored_secret.empty()) {
        EXPECT_EQ(cfg->secret_key, c.stored_secret);
      }
    } else {
      EXPECT_EQ(cfg->secret_key, "");
    }
    NoteAFact();
    EXPECT_THAT(MemoryFilesHolding(kMemoryWord), IsEmpty()) << "the engine was not keyed";
    // The secret never reaches a log or a warning.
    EXPECT_THAT(ReadFile(dir_.Path("logs/history.log")),
                Not(HasSubstr(c.env_secret.value_or(cfg->secret_key))));
  }
}

TEST_F(BootstrapTest, RepeatedBootstrapsShareTheStoresAndGrowNothing) {
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  const auto engine = boot_->MemoryEngine();
  const auto kb = boot_->KnowledgeService();
  const size_t tools = ToolNames().size();
  const size_t threads = base::testing::Threads();
  const size_t fds = base::testing::OpenDescriptors();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
    EXPECT_EQ(boot_->MemoryEngine(), engine);
    EXPECT_EQ(boot_->KnowledgeService(), kb);
    EXPECT_EQ(ToolNames().size(), tools);
    auto run = hub_->registry()->Get("run");
    ASSERT_THAT(run, IsOk());
    auto wrapped = std::dynamic_pointer_cast<RefreshEnvTool>(*run);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RefreshEnvTool>(wrapped->inner()), nullptr);
  }
  EXPECT_LE(base::testing::Threads(), threads);
  EXPECT_LE(base::testing::OpenDescriptors(), fds);
  // The same key is installed again: facts stay readable and sealed.
  NoteAFact();
  EXPECT_THAT(MemoryFilesHolding(kMemoryWord), IsEmpty());
}

// At quit every store the bootstrap opened is closed, so nothing waits in a
// write-ahead file for the next start to merge (the process ends without
// running destructors).
TEST_F(BootstrapTest, ClosingTheStoresMergesEveryWriteAheadFile) {
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  NoteAFact();
  fs::path doc = dir_.Write("in/notes.md", "# Cells\n\nMitochondria make energy.\n");
  knowledge::ImportOutcome imported = boot_->KnowledgeService()->ImportDocument(
      base::Context::Background(), base::fs::Utf8FromPath(doc), "", "");
  ASSERT_THAT(imported.status, IsOk());
  auto unmerged = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.path().filename().string().ends_with("-wal") && fs::file_size(e.path()) > 0)
        out.push_back(fs::relative(e.path(), dir_.path()).string());
    }
    return out;
  };
  ASSERT_THAT(unmerged(), Not(IsEmpty()));

  boot_->CloseStores();
  EXPECT_THAT(unmerged(), IsEmpty());
}

TEST_F(BootstrapTest, NoteChangesReachThePage) {
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  auto create = hub_->registry()->Get("note_create");
  ASSERT_THAT(create, IsOk());
  // No platform credentials: the chapter lookup fails quietly.
  auto made =
      (*create)->Execute(base::Context::Background(),
                         R"({"title":"Cells","content":"text","syllabus_id":1,"chapter_id":2})");
  ASSERT_THAT(made, IsOk());
  ASSERT_TRUE(events_->WaitFor(kNoteChangedEvent));
  auto notes = boot_->NoteService()->List();
  ASSERT_THAT(notes, IsOk());
  ASSERT_EQ(notes->size(), 1u);
  for (const auto& e : events_->events()) {
    if (e.name != kNoteChangedEvent) continue;
    EXPECT_EQ(e.Json(), fmt::format(R"({{"action":"create","id":"{}"}})", notes->front().id));
  }
}

TEST_F(BootstrapTest, NotesThatCannotOpenLeaveNoNoteTools) {
  dir_.Write("notes", "a file where the folder should be");
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  EXPECT_THAT(said_, HasSubstr("warning: failed to initialize notes: "));
  EXPECT_THAT(ToolNames(), Not(Contains("note_create")));
  EXPECT_EQ(boot_->NoteService(), nullptr);
}

TEST_F(BootstrapTest, WithoutAGatewayKeyTheEntryHasNone) {
  gateway_key_ = "";
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  EXPECT_THAT(dir_.Read("models.json"), Not(HasSubstr("apiKey")));
}

TEST_F(BootstrapTest, SettingsCallsBootstrapAndKeepKeysFromThePage) {
  LLMSettings settings(Options().provider, [this] { return boot_->BootstrapLLM(); });
  Dispatcher d;
  RegisterModelSettings(d, *boot_, settings);
  ASSERT_THAT(d.Dispatch("AgentService", "BootstrapLLM", "[]"), IsOk());
  ASSERT_TRUE(
      d.Dispatch("AgentService", "SaveCustomProvider",
                 R"(["mine",{"baseUrl":")" + server_.Url("/v1") +
                     R"(","api":"openai","apiKey":"mine-secret-9","models":[{"id":"m1"}]}])")
          .has_value());
  // The page shows the key empty and sends it back empty.
  ASSERT_TRUE(d.Dispatch("AgentService", "SaveCustomProvider",
                         R"(["mine",{"baseUrl":")" + server_.Url("/v1") +
                             R"(","api":"openai","apiKey":"","models":[{"id":"m1"}]}])")
                  .has_value());
  ASSERT_TRUE(d.Dispatch("AgentService", "SaveLLMSelection", R"(["mine","m1",""])").has_value());
  EXPECT_EQ(DefaultModel(), std::make_pair(std::string("mine"), std::string("m1")));

  auto view = d.Dispatch("AgentService", "GetLLMConfig", "[]");
  ASSERT_THAT(view, IsOk());
  EXPECT_THAT(*view, Not(HasSubstr("mine-secret-9")));
  EXPECT_THAT(*view, Not(HasSubstr(kGatewayKey)));
  EXPECT_THAT(*view, HasSubstr(R"("id":"mine","vendor":false,"api":"openai")"));

  ASSERT_THAT(hub_->SendMessage("hi").error, IsOk());
  EXPECT_EQ(server_.requests("/v1/chat/completions").back().Header("Authorization"),
            "Bearer mine-secret-9");

  auto refused = d.Dispatch("AgentService", "DeleteCustomProvider", R"(["vorn"])");
  ASSERT_THAT(refused, Not(IsOk()));
}

// Writers of other keys of the settings file run while a bootstrap
// generates and stores the memory secret: nobody's change is lost.
TEST_F(BootstrapTest, ConcurrentSettingsWritersKeepEveryChange) {
  constexpr int kWriters = 16;
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) {
        auto saved = config::Update(
            [&](config::Config& c) -> base::Status {
              const std::string name = fmt::format("tool_{}", i);
              if (std::find(c.disabled_tools.begin(), c.disabled_tools.end(), name) ==
                  c.disabled_tools.end()) {
                c.disabled_tools.push_back(name);
              }
              return base::Ok();
            },
            env_);
        EXPECT_THAT(saved, IsOk());
      }
    });
  }
  go.store(true);
  ASSERT_THAT(boot_->BootstrapLLM(), IsOk());
  for (auto& t : writers) t.join();

  auto cfg = config::Load(env_);
  ASSERT_THAT(cfg, IsOk());
  EXPECT_EQ(cfg->disabled_tools.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(cfg->secret_key.size(), 64u);
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(dir_.Path("config.json")));
}

}  // namespace
}  // namespace desktop::services
