// AgentService: the hub between the page and the session agents. It keeps
// one desktop agent per chat session or follow-up window, runs chat turns
// synchronously inside the page's call while their progress flows out as
// events, stores what the turns produce in the transcript store, and hands
// questions from a running agent to the page and the answers back.
//
// Threads: every public method may be called from any thread at once. The
// agent table's lock is held only to find or insert entries; creating an
// agent, loading its history and rebuilding a provider happen outside it,
// and callers waiting for the same session share one creation.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_AGENT_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_AGENT_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/fs/open_file.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/role/role.h"
#include "clients/agent/desktop/internal/tools/registry.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "clients/agent/desktop/services/bridge/event_emitter.h"
#include "clients/agent/desktop/services/chat/provider_bundle.h"
#include "clients/agent/desktop/services/chat/questions.h"
#include "clients/agent/desktop/services/chat/stream_batch.h"
#include "engine/transcript/store.h"

namespace desktop::services {

inline constexpr int64_t kDefaultContextWindow = 128000;
inline constexpr size_t kTitleMaxBytes = 30;
inline constexpr size_t kFollowupQuoteMaxRunes = 6000;
inline constexpr int64_t kImageStagingCap = 10485760;
inline constexpr int64_t kInlineFileCap = 102400;
inline constexpr int64_t kPreviewCap = 10485760;
inline constexpr char kRunFailurePrefix[] = "\u26a0\ufe0f 任务终止: ";

struct SessionAgent {
  std::shared_ptr<agent::BaseAgent> agent;
  bool ephemeral = false;
  // Guards state and provider_gen, and serialises hot applies of the entry.
  std::mutex mu;
  std::shared_ptr<agent::SessionState> state;
  int64_t provider_gen = 0;
};

struct ContextUsage {
  int64_t used_tokens = 0;
  int64_t max_tokens = 0;
  bool actual = false;
  bool operator==(const ContextUsage&) const = default;
};
base::json::Value ToJson(const ContextUsage& usage);

// From the page: a file on this computer (path) or a data URI (data).
struct AttachmentInput {
  std::string name;
  std::string mime;  // not used
  std::string path;
  std::string data;
  int64_t size = 0;  // not used
};
base::Result<AttachmentInput> AttachmentInputFromJson(const base::json::Value& value);

struct StagedAttachment {
  std::string name;
  std::string path;
  std::string kind;  // "image" or "file"
  std::string inline_text;
};

struct SendResult {
  std::vector<types::Message> messages;
  base::Status error;
};

// The platform credentials with the epoch they were stored in. The epoch rises
// on every change, so work started with older credentials can tell that its
// result no longer belongs to the signed-in account.
struct BackendCredentials {
  std::string server_url;
  std::string token;
  uint64_t epoch = 0;
};

struct AgentServiceOptions {
  // The data folder; empty: the process's.
  std::function<base::Result<std::filesystem::path>()> data_dir;
  std::shared_ptr<tools::Registry> registry;    // a new empty one when null
  std::shared_ptr<Scheduler> scheduler;         // the shared one when null
  std::shared_ptr<QuestionBank> question_bank;  // none: look-ups fail
  std::chrono::milliseconds close_wait{3000};   // closeAllAgents' bound
  engine::transcript::StoreOptions store_options;
  // The skill folders for new session agents; none when unset.
  std::function<std::vector<std::string>()> skill_roots;
};

class AgentService {
 public:
  explicit AgentService(AgentServiceOptions options = {});
  // Waits for memory workers still draining after closeAllAgents.
  ~AgentService();
  AgentService(const AgentService&) = delete;
  AgentService& operator=(const AgentService&) = delete;

  // Host side.
  void SetApp(std::shared_ptr<Application> app);
  void SetEmitter(std::shared_ptr<EventEmitter> emitter);
  void SetProviderFactory(ProviderBundleFactory factory);
  void RaiseProviderGen();
  void SetMemoryEngine(std::shared_ptr<memory::Engine> engine);
  void SetCustomRules(std::string rules);
  void SetLang(std::string lang);
  // The values handed to new session agents.
  std::string CustomRules() const;
  std::string Lang() const;
  // The installed provider factory; empty before the model bootstrap.
  ProviderBundleFactory ProviderFactory() const;
  // Given to every chat session agent made after the call (follow-up windows
  // get none); read at each rebuild of the agent's prompt.
  void SetNotesContext(agent::NotesContextFunc notes_context);
  void SetRole(std::string role);
  void SetContextWindow(int64_t window);
  void SetDisabledSets(std::vector<std::string> tools, std::vector<std::string> skills);
  std::pair<std::vector<std::string>, std::vector<std::string>> DisabledSnapshot() const;
  // Runs after every chat turn, before its result returns.
  void SetAfterRunHook(std::function<void()> hook);
  role::Role CurrentRole() const;
  // Whether SetApp has given an application.
  bool HasApp() const;
  std::shared_ptr<tools::Registry> registry() const { return registry_; }

  // Session-level bound methods.
  // Stores both as given and raises the credentials epoch.
  void SetBackendCredentials(std::string server_url, std::string token);
  BackendCredentials Credentials() const;
  void Abort();
  bool AbortSession(const std::string& session_id);
  bool IsRunning();
  std::vector<std::string> RunningSessionIDs();
  base::Status NewTask(std::string title);
  base::Status ContinueSession(const std::string& session_id);
  std::string GetCurrentSessionID() const;
  std::vector<types::Message> GetConversation();
  ContextUsage GetContextUsage();

  // Chat turn.
  SendResult SendMessageIn(const std::string& session_id, const std::string& text);
  SendResult SendMessageWithAttachmentsIn(const std::string& session_id, const std::string& text,
                                          const std::vector<AttachmentInput>& attachments);
  SendResult SendMessage(const std::string& text);
  SendResult SendMessageWithAttachments(const std::string& text,
                                        const std::vector<AttachmentInput>& attachments);
  base::Result<std::string> GetAttachmentPreview(const std::string& path);

  // Questions and follow-up windows.
  base::Status AnswerQuestion(const std::string& id, const std::string& answer);
  base::Result<std::string> GetQuestion(int64_t id);
  base::Result<std::string> GetQuestionDoc(int64_t id);
  base::Result<std::string> FollowupStart(const std::string& quote);
  base::Status FollowupSend(const std::string& id, const std::string& text);
  base::Status FollowupClose(const std::string& id);

  // Internals used by the stream callback, the other services and tests.
  void Emit(const std::string& name, base::json::Value payload);
  void EmitContextFor(const std::string& session_id);
  // The session's run has told the page that it ended; a send that comes now
  // waits for the run's last steps instead of being refused.
  void MarkRunEnded(const std::string& session_id);
  ContextUsage ContextUsageFor(const std::string& session_id);
  base::Result<std::shared_ptr<agent::BaseAgent>> EnsureAgent(const std::string& session_id);
  std::shared_ptr<agent::BaseAgent> AgentFor(const std::string& session_id);
  bool SessionIsStored(const std::string& session_id);
  base::Result<engine::transcript::Store*> MainTranscript();
  engine::transcript::Store* MustMainTranscript();
  void CloseAllAgents();
  // The agents of every entry (chat sessions and follow-up windows), copied
  // under the agent-table lock, so callers may use them after it is released.
  std::vector<std::shared_ptr<agent::BaseAgent>> Agents();
  base::Result<std::string> AskFollowupQuestionWithContext(const base::Context& ctx,
                                                           const std::string& session_id,
                                                           const std::string& question,
                                                           bool allow_multiple,
                                                           const std::vector<std::string>& options);
  base::Result<std::vector<StagedAttachment>> StageAttachments(
      const std::vector<AttachmentInput>& inputs);
  void HistoryLogf(const std::string& line);
  std::shared_ptr<Scheduler> scheduler() const { return scheduler_; }
  base::Result<std::filesystem::path> DataDir() const;

 private:
  struct Slot {
    std::shared_ptr<SessionAgent> entry;
    std::shared_future<base::Result<std::shared_ptr<SessionAgent>>> pending;
  };
  struct HandOff {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> answer;
    bool ended = false;
  };

  SendResult SendMessageInternal(std::string session_id, const std::string& text,
                                 const std::vector<AttachmentInput>& attachments);
  std::string EnsureSession(const std::string& title);
  base::Result<std::shared_ptr<SessionAgent>> CreateEntry(const std::string& session_id);
  void HotApply(SessionAgent& entry, const std::string& session_id);
  std::shared_ptr<SessionAgent> EntryFor(const std::string& session_id);
  std::shared_ptr<agent::BaseAgent> DisplayedAgent();
  void PersistRunFailure(const std::string& session_id, const base::Error& error);
  // The run's cancellation for questions: fired by AbortSession and
  // FollowupClose, and when the run returns.
  std::pair<base::Context, base::CancelFunc> BeginRun(const std::string& session_id);
  // BeginRun for a chat send, from before its agent is made: refused while
  // another send of the session has not announced its end, and after one that
  // has, once that one has returned.
  base::Result<std::pair<base::Context, base::CancelFunc>> ClaimRun(const std::string& session_id);
  void EndRun(const std::string& session_id);
  // Whether any run of the session was there to cancel.
  bool CancelRun(const std::string& session_id);

  AgentServiceOptions options_;
  const std::shared_ptr<tools::Registry> registry_;
  const std::shared_ptr<Scheduler> scheduler_;

  // Guards the plain fields below (each a whole value written by one call).
  mutable std::mutex fields_mu_;
  std::shared_ptr<Application> app_;
  std::shared_ptr<EventEmitter> events_;
  std::shared_ptr<memory::Engine> mem_engine_;
  ProviderBundleFactory new_provider_bundle_;
  std::string custom_rules_;
  std::string lang_;
  std::string pending_task_title_;
  std::string current_session_id_;
  std::string backend_server_url_;
  std::string backend_auth_token_;
  uint64_t credentials_epoch_ = 0;
  std::function<void()> after_run_;
  agent::NotesContextFunc notes_context_;
  std::atomic<int64_t> provider_gen_{0};
  std::atomic<int64_t> llm_context_window_{0};

  mutable std::shared_mutex role_mu_;
  std::string role_;

  mutable std::shared_mutex disabled_mu_;
  std::vector<std::string> disabled_tools_;
  std::vector<std::string> disabled_skills_;

  std::mutex agents_mu_;  // guards agents_ and table_gen_
  std::map<std::string, Slot> agents_;
  uint64_t table_gen_ = 0;

  struct RunRecord {
    base::CancelFunc cancel;
    bool ended = false;
  };
  std::mutex runs_mu_;  // guards runs_
  std::condition_variable runs_cv_;
  std::multimap<std::string, RunRecord> runs_;

  std::mutex questions_mu_;  // guards pending_questions_ and question_counter_
  std::map<std::string, std::shared_ptr<HandOff>> pending_questions_;
  int64_t question_counter_ = 0;

  std::mutex transcript_mu_;  // guards transcript_
  std::unique_ptr<engine::transcript::Store> transcript_;

  std::mutex log_mu_;  // guards log_file_
  base::fs::ScopedFd log_file_;

  std::mutex closers_mu_;  // guards closers_
  std::vector<std::thread> closers_;
};

// Texts of the hub, exposed for tests.
std::string CutTitle(std::string_view text);
std::string ClipFollowupQuote(std::string_view text);
std::string SanitizeName(std::string_view name);
std::string ComposeUserContent(const std::string& text,
                               const std::vector<StagedAttachment>& staged);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_AGENT_SERVICE_H_
