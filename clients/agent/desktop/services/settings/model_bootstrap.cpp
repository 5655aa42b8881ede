/*
 * Brings the agent stack up in one serialised run and connects the page's model-settings calls to
 * it. A run loads the settings, repairs the built-in provider entry, installs a provider factory
 * on the hub, and then opens the notes, the knowledge base and the memory engine and registers
 * their tools. Opened services are published under state_mu_, from which the getters hand out
 * copies, while the resume of unfinished imports has its own lock and thread. Settings and
 * provider errors end the run; failures to open a store are reported and the run goes on. At quit,
 * StopImportResume has to come before CloseStores.
 */
#include "clients/agent/desktop/services/settings/model_bootstrap.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <utility>

#include "clients/agent/desktop/internal/chat/message_store.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/tools/knowledge/knowledge_tools.h"
#include "clients/agent/desktop/internal/tools/memory/memory_tools.h"
#include "clients/agent/desktop/internal/tools/note/note_tools.h"
#include "clients/agent/desktop/services/account/tool_registration.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/knowledge/notes_calls.h"
#include "clients/agent/desktop/services/settings/llm_settings.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

// Returns a copy made while the lock is held. For the shared pointers this means a caller keeps
// its service alive even if a bootstrap replaces the field right afterwards.
template <typename T>
T Read(std::mutex& mu, const T& field) {
  std::lock_guard lock(mu);
  return field;
}

// Writes the high half of each byte first, so 0xAF becomes "af" and the 32 bytes give 64 lowercase
// digits.
std::string Hex(const std::array<unsigned char, 32>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

ModelBootstrap::ModelBootstrap(AgentService& hub, ToolRegistration& tools,
                               ModelBootstrapOptions options)
    : hub_(hub), tools_(tools), options_(std::move(options)) {}

// The worker uses `this`, and destroying a std::thread that is still joinable ends the program, so
// it has to be joined before the members go away.
ModelBootstrap::~ModelBootstrap() { StopImportResume(); }

// Runs at most once per object. The flag, the cancel function and the thread are all set under
// resume_mu_, so a concurrent StopImportResume sees either none of them or all of them.
void ModelBootstrap::StartImportResume(std::shared_ptr<knowledge::Service> kb) {
  std::lock_guard lock(resume_mu_);
  if (resume_started_) return;
  resume_started_ = true;
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  resume_cancel_ = cancel;
  // The worker owns its own reference to the service and its own context, so it depends on the
  // bootstrap object only for Warn.
  resume_thread_ = std::thread([this, kb = std::move(kb), ctx = ctx] {
    base::Status resumed = kb->ResumeImports(ctx);
    // An error after a cancel is the expected end of a stopped resume and is not reported.
    if (!resumed && !ctx.Done()) {
      Warn(fmt::format("warning: resume unfinished imports: {}\n", resumed.error().message()));
    }
  });
}

void ModelBootstrap::StopImportResume() {
  // The thread is moved out under the lock but joined after it is released, so nobody waits on
  // resume_mu_ for as long as an import takes to stop. A second call finds an empty thread and has
  // nothing to join.
  std::thread worker;
  {
    std::lock_guard lock(resume_mu_);
    resume_started_ = true;  // none starts after this
    resume_cancel_();
    worker = std::move(resume_thread_);
  }
  if (worker.joinable()) worker.join();
}

const config::Environment& ModelBootstrap::ConfigEnv() const {
  return options_.config_env ? options_.config_env() : config::Environment::System();
}

void ModelBootstrap::Warn(std::string_view line) const {
  if (options_.warn) return options_.warn(line);
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void ModelBootstrap::Say(std::string_view line) const {
  if (options_.say) return options_.say(line);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::shared_ptr<knowledge::Service> ModelBootstrap::KnowledgeService() const {
  return Read(state_mu_, knowledge_);
}
std::shared_ptr<memory::Engine> ModelBootstrap::MemoryEngine() const {
  return Read(state_mu_, memory_);
}
std::shared_ptr<note::Service> ModelBootstrap::NoteService() const {
  return Read(state_mu_, notes_);
}
std::shared_ptr<engine::provider::Provider> ModelBootstrap::Provider() const {
  return Read(state_mu_, provider_);
}
std::string ModelBootstrap::BaseURL() const { return Read(state_mu_, base_url_); }

void ModelBootstrap::EmitProgress(const std::string& doc_id, const std::string& stage,
                                  int64_t current, int64_t total) {
  knowledge::KBLog("emit progress doc={} stage={} current={} total={}", doc_id, stage, current,
                   total);
  hub_.Emit(kImportProgressEvent,
            Value::MakeObject(
                {{"docId", doc_id}, {"stage", stage}, {"current", current}, {"total", total}}));
}

// The lock is held until the event is sent, so the "agent:ready" events come in the order of the
// runs. The mutex is not recursive: nothing called from here may call BootstrapLLM again on the
// same thread.
base::Status ModelBootstrap::BootstrapLLM() {
  std::lock_guard serial(bootstrap_mu_);
  base::Status booted = Bootstrap();
  hub_.Emit(kStackReadyEvent, Value::MakeObject({{"ok", booted.has_value()}}));
  return booted;
}

// Nothing is rolled back on an early return. If the provider files cannot be opened, for example,
// the hub already has the new rules, language and disabled sets.
base::Status ModelBootstrap::Bootstrap() {
  const config::Environment& env = ConfigEnv();
  ASSIGN_OR_RETURN(config::Config cfg, config::Load(env), "app config");
  hub_.SetCustomRules(cfg.custom_rules);
  hub_.SetLang(cfg.lang);
  hub_.SetDisabledSets(cfg.disabled_tools, cfg.disabled_skills);

  const GatewaySettings gateway = options_.gateway ? options_.gateway() : GatewayFromBuild();
  // Has to run before the provider files are opened and the factory is used, so that both find the
  // repaired entry and default. A failure is only a warning, as the files may still hold a usable
  // provider.
  if (base::Status ensured = EnsureBuiltinProvider(options_.provider, gateway); !ensured) {
    Warn(fmt::format("warning: ensure builtin provider: {}\n", ensured.error().message()));
  }
  // Opened only to fail early with the provider settings' own error.
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options_.provider));
  store.reset();

  ProviderBundleFactory factory = MakeProviderBundleFactory(options_.provider);
  // The factory first: an idle agent that sees the new generation must
  // rebuild with the new factory.
  hub_.SetProviderFactory(factory);
  hub_.RaiseProviderGen();
  // If this fails, the new factory and generation stay in place on the hub, while Provider() and
  // BaseURL() keep the values of the last run that got past this point.
  ASSIGN_OR_RETURN(ProviderBundle bundle, factory(nullptr));
  hub_.SetContextWindow(bundle.window);
  {
    std::lock_guard lock(state_mu_);
    provider_ = bundle.provider;
    base_url_ = bundle.base_url;
  }

  tools_.RegisterBuiltinTools();
  InitNotes();

  base::Result<std::shared_ptr<knowledge::Service>> kb =
      options_.knowledge_service ? options_.knowledge_service() : knowledge::DefaultService();
  // knowledge_ is not cleared on failure, so the knowledge tools registered below get the service
  // of an earlier run, or null if there was none.
  if (!kb.has_value()) {
    Warn(fmt::format("warning: failed to initialize knowledge base: {}\n", kb.error().message()));
  } else {
    {
      std::lock_guard lock(state_mu_);
      knowledge_ = *kb;
    }
    (*kb)->SetProgressCallback([this](const std::string& id, const std::string& stage,
                                      int64_t current,
                                      int64_t total) { EmitProgress(id, stage, current, total); });
    // Fetches the service through KnowledgeService(), which is why knowledge_ is assigned first.
    BuiltinEmbedder();
    // After the embedder, so that the resumed imports get their vectors.
    StartImportResume(*kb);
  }

  std::shared_ptr<memory::Engine> engine = OpenMemory();
  if (options_.start_history_workers) {
    options_.start_history_workers();
  } else {
    chat::StartGlobalWorkerPool();
  }
  {
    std::lock_guard lock(state_mu_);
    // Assigned even when null, unlike knowledge_ and notes_: after a failed opening, neither the
    // getter nor the hub offers the engine of an earlier run.
    memory_ = engine;
  }
  hub_.SetMemoryEngine(engine);
  tools::Registry& registry = *hub_.registry();
  if (engine) {
    for (auto& tool : tools::memory::NewMemoryTools(engine)) registry.Register(std::move(tool));
  }
  for (auto& tool : tools::NewKnowledgeTools(KnowledgeService())) {
    registry.Register(std::move(tool));
  }
  hub_.EmitContextFor(hub_.GetCurrentSessionID());
  return base::Ok();
}

// A failure to close one store does not keep the other from being closed. The fields stay set, so
// the getters go on returning the closed stores.
void ModelBootstrap::CloseStores() {
  if (std::shared_ptr<knowledge::Service> kb = KnowledgeService()) {
    if (base::Status closed = kb->Close(); !closed.has_value())
      Warn(fmt::format("warning: knowledge base close at quit: {}\n", closed.error().message()));
  }
  if (std::shared_ptr<memory::Engine> engine = MemoryEngine()) {
    if (base::Status closed = engine->Close(); !closed.has_value())
      Warn(fmt::format("warning: memory close at quit: {}\n", closed.error().message()));
  }
}

void ModelBootstrap::BuiltinEmbedder() {
  std::shared_ptr<knowledge::Service> kb = KnowledgeService();
  if (!kb) return;
  // Asked for again on each run, so a changed gateway address or key reaches the embedder with the
  // next bootstrap.
  const GatewaySettings gateway = options_.gateway ? options_.gateway() : GatewayFromBuild();
  // SetEmbedder also builds a new retriever over the store around it.
  kb->SetEmbedder(NewBuiltinEmbedder(gateway));
}

// Returns null only when the engine cannot be opened. Trouble with the secret leaves the engine
// usable but without a key, and apart from the unreadable settings below it goes to the history
// log.
std::shared_ptr<memory::Engine> ModelBootstrap::OpenMemory() {
  base::Result<std::shared_ptr<memory::Engine>> opened =
      options_.memory_engine ? options_.memory_engine() : memory::DefaultEngine();
  if (!opened.has_value()) {
    Warn(
        fmt::format("warning: failed to initialize memory engine: {}\n", opened.error().message()));
    hub_.HistoryLogf(fmt::format("memory engine disabled: {}", opened.error().message()));
    return nullptr;
  }
  std::shared_ptr<memory::Engine> engine = *opened;
  const config::Environment& env = ConfigEnv();
  base::Result<config::Config> cfg = config::Load(env);
  if (!cfg.has_value()) return engine;  // the engine stays without a key, unreported
  std::string secret = cfg->MemorySecret(env);
  if (secret.empty()) {
    // Generated inside the settings file's update, so that a writer changing
    // other keys at the same moment neither loses its change nor ours.
    base::Result<config::Config> saved = config::Update(
        [&env](config::Config& c) -> base::Status {
          // Checked again inside the update, because another writer may have stored a secret since
          // the load above. That one is kept and nothing is generated.
          if (!c.MemorySecret(env).empty()) return base::Ok();
          std::array<unsigned char, 32> random{};
          // A failure here fails the whole update, so a secret is never made from the zeroed
          // array.
          RETURN_IF_ERROR(env.random_bytes(random), "generate secret");
          c.secret_key = Hex(random);
          return base::Ok();
        },
        env);
    if (!saved.has_value()) {
      hub_.HistoryLogf(fmt::format("ensure secret key failed: {}", saved.error().message()));
      return engine;
    }
    // Read back from the saved settings and not from the generated bytes, since the update may
    // have found another writer's secret and kept it.
    secret = saved->MemorySecret(env);
  }
  if (!secret.empty()) {
    if (base::Status keyed = engine->SetCryptoKey(secret); !keyed) {
      hub_.HistoryLogf(fmt::format("memory crypto init failed: {}", keyed.error().message()));
    }
  }
  return engine;
}

// On failure notes_ keeps the store of an earlier run and no tools are registered. Unlike the
// other warnings, this one goes through Say.
void ModelBootstrap::InitNotes() {
  base::Result<std::shared_ptr<note::Service>> opened =
      options_.note_service ? options_.note_service() : note::NewService();
  if (!opened.has_value()) {
    Say(fmt::format("warning: failed to initialize notes: {}\n", opened.error().message()));
    return;
  }
  std::shared_ptr<note::Service> notes = *opened;
  // Hooked up before the store is published, so nobody can get it from NoteService() and change a
  // note without the event being sent.
  notes->SetOnChange(NoteChangedHook(hub_));
  {
    std::lock_guard lock(state_mu_);
    notes_ = notes;
  }
  // The tools hold the store they were built with, and the store is new on each run, so they are
  // built and registered again each time.
  for (auto& [name, tool] :
       tools::note::NewNoteTools(notes, tools_.Credentials(), options_.note_client)) {
    hub_.registry()->Register(std::move(tool));
  }
}

// The handlers keep references to `b` and `s`, so both must outlive the dispatcher's use of them.
// The number in each Register call equals the number of arguments its handler reads.
void RegisterModelSettings(Dispatcher& d, ModelBootstrap& b, LLMSettings& s) {
  const std::string n = kAgentServiceName;
  using bound::Done;
  using bound::Text;
  d.Register(n, "BootstrapLLM", 0,
             [&b](const Array&) -> base::Result<Value> { return Done(b.BootstrapLLM()); });
  d.Register(n, "GetLLMConfig", 0, [&s](const Array&) -> base::Result<Value> {
    ASSIGN_OR_RETURN(LLMConfigView view, s.GetLLMConfig());
    return ToJson(view);
  });
  // All three arguments are converted before the save, so one of the wrong type returns its error
  // with nothing stored and no bootstrap run.
  d.Register(n, "SaveLLMSelection", 3, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string provider, Text(a, 0));
    ASSIGN_OR_RETURN(std::string model, Text(a, 1));
    ASSIGN_OR_RETURN(std::string key, Text(a, 2));
    return Done(s.SaveLLMSelection(provider, model, key));
  });
  d.Register(n, "SaveCustomProvider", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    // A malformed record is refused here, before SaveCustomProvider can touch the files.
    ASSIGN_OR_RETURN(CustomProviderInput input, CustomProviderInputFromJson(a[1]));
    return Done(s.SaveCustomProvider(id, input));
  });
  d.Register(n, "DeleteCustomProvider", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    return Done(s.DeleteCustomProvider(id));
  });
}

}  // namespace desktop::services
