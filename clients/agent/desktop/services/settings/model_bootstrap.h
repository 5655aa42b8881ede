// The model bootstrap: makes the agent stack ready from the settings file and
// the provider settings files. It installs the hub's provider factory,
// registers the local tools, opens the notes store, the knowledge base (with
// the built-in embedder and a progress emitter) and the memory engine (keyed
// with the memory secret), and registers the note, memory and knowledge-base
// tools. The page runs it after signing in and after every change of the
// model selection.
//
// The first bootstrap that opens the knowledge base also starts a worker
// that finishes the imports an earlier run of the program left unfinished
// (killed or quit part-way), so the window never waits for them; the
// bootstrap owns that worker, and StopImportResume (at quit) or the
// destructor cancels it and waits for it.
//
// The knowledge base and the memory engine come from process-wide accessors:
// a second bootstrap keys the same engine and reinstalls the built-in
// embedder and retriever on the same knowledge service. The notes store is
// opened anew each time. Other services read the three through the getters
// below (they change only when a bootstrap runs).
//
// Threads: bootstraps are serialised; the getters may be called at any time.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_MODEL_BOOTSTRAP_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_MODEL_BOOTSTRAP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/note/service.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/services/chat/provider_bundle.h"
#include "clients/agent/desktop/services/knowledge/note_events.h"
#include "clients/agent/desktop/services/settings/builtin_gateway.h"
#include "engine/provider/provider.h"

namespace desktop::services {

class AgentService;
class Dispatcher;
class LLMSettings;
class ToolRegistration;

inline constexpr char kImportProgressEvent[] = "kb:import:progress";
// Told after every bootstrap, whoever asked for it: {"ok": true} when the
// stack is up, false when it failed. The page's views that read from the
// stack (the model, the knowledge base, the notes, the tools) read again then.
inline constexpr char kStackReadyEvent[] = "agent:ready";

struct ModelBootstrapOptions {
  // The data folder of the provider settings files; the process's when unset.
  ProviderBundleOptions provider;
  // The settings file's environment; Environment::System() when unset.
  std::function<const config::Environment&()> config_env;
  // The built-in gateway; GatewayFromBuild() when unset.
  std::function<GatewaySettings()> gateway;
  // The process's knowledge service and memory engine; knowledge::DefaultService
  // and memory::DefaultEngine when unset.
  std::function<base::Result<std::shared_ptr<knowledge::Service>>()> knowledge_service;
  std::function<base::Result<std::shared_ptr<memory::Engine>>()> memory_engine;
  // A new notes store; note::NewService() when unset.
  std::function<base::Result<std::shared_ptr<note::Service>>()> note_service;
  // Starts the chat-history worker pool (once per process);
  // chat::StartGlobalWorkerPool when unset.
  std::function<void()> start_history_workers;
  // Receive whole lines ("warning: ...\n"): standard error and standard
  // output when unset.
  std::function<void(std::string_view line)> warn;
  std::function<void(std::string_view line)> say;
  // The note tools' platform client.
  tools::QuestionClientOptions note_client;
};

class ModelBootstrap {
 public:
  // `tools` registers the local tools; both must outlive this object.
  ModelBootstrap(AgentService& hub, ToolRegistration& tools, ModelBootstrapOptions options = {});
  // Stops the import resume.
  ~ModelBootstrap();
  ModelBootstrap(const ModelBootstrap&) = delete;
  ModelBootstrap& operator=(const ModelBootstrap&) = delete;

  // Fails with "app config: ...", the provider settings' errors or the
  // provider factory's; every other step only reports its failure. Ends
  // with "agent:ready" either way.
  base::Status BootstrapLLM();

  // Cancels the resume of unfinished imports and waits for it to end; no
  // later bootstrap starts one. A document it was indexing stays unfinished
  // for the next start. Call before the knowledge base is closed.
  void StopImportResume();

  // The knowledge base's progress callback: a knowledge-log line and the
  // event "kb:import:progress" {docId, stage, current, total}.
  void EmitProgress(const std::string& doc_id, const std::string& stage, int64_t current,
                    int64_t total);

  // Null before a bootstrap opened them (or, for the engine, when the last
  // bootstrap could not).
  std::shared_ptr<knowledge::Service> KnowledgeService() const;
  std::shared_ptr<memory::Engine> MemoryEngine() const;
  std::shared_ptr<note::Service> NoteService() const;
  // The provider and base address of the last bootstrap's first bundle.
  std::shared_ptr<engine::provider::Provider> Provider() const;
  std::string BaseURL() const;

  const ProviderBundleOptions& provider_options() const { return options_.provider; }

  // Closes the knowledge base and the memory engine at quit; their later
  // calls fail with the stores' "closed" errors. Failures are warned about.
  void CloseStores();

 private:
  base::Status Bootstrap();
  const config::Environment& ConfigEnv() const;
  void Warn(std::string_view line) const;
  void Say(std::string_view line) const;
  // Opens the notes store, hooks "note:changed" and registers the note tools.
  void InitNotes();
  // Installs the built-in embedder (and the retriever around it) on the
  // knowledge base, when there is one.
  void BuiltinEmbedder();
  // Opens the memory engine and keys it; null when it cannot be opened.
  std::shared_ptr<memory::Engine> OpenMemory();
  // Starts the resume of the imports `kb` found unfinished, unless one was
  // started or stopped before.
  void StartImportResume(std::shared_ptr<knowledge::Service> kb);

  AgentService& hub_;
  ToolRegistration& tools_;
  const ModelBootstrapOptions options_;

  std::mutex bootstrap_mu_;      // serialises BootstrapLLM
  mutable std::mutex state_mu_;  // guards the fields below
  std::shared_ptr<knowledge::Service> knowledge_;
  std::shared_ptr<memory::Engine> memory_;
  std::shared_ptr<note::Service> notes_;
  std::shared_ptr<engine::provider::Provider> provider_;
  std::string base_url_;

  std::mutex resume_mu_;  // guards the resume fields below
  bool resume_started_ = false;
  base::CancelFunc resume_cancel_;
  std::thread resume_thread_;
};

// Binds BootstrapLLM, GetLLMConfig, SaveLLMSelection, SaveCustomProvider and
// DeleteCustomProvider under "AgentService".
void RegisterModelSettings(Dispatcher& dispatcher, ModelBootstrap& bootstrap,
                           LLMSettings& settings);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_MODEL_BOOTSTRAP_H_
