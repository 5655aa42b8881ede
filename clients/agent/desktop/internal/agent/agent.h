// BaseAgent: the agent of one chat session on the desktop. It owns an engine
// agent (the inner agent) and adds what the desktop needs around it: the
// session's messages in desktop form (the view) that the hub reads and the
// page shows, a system prompt built from the role, rules, language, open note
// and follow-up quote, the shared desktop tools and the skill folders
// mirrored into the inner agent before every turn, a memory recall before
// every turn and the hand-over of finished exchanges to a memory worker.
//
// The inner agent is rebuilt, never edited, when a prompt input changes; its
// messages are carried over. Turns of one agent run one after the other.
//
// Threads: every operation may be called from any thread. The view, the task
// title, the provider, the memory worker and the inner agent's identity are
// guarded by one lock of the agent; the hub reads the view as a snapshot and
// changes it only through the agent's operations. The on-add hook always
// runs outside that lock.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/agent/prompts/prompts.h"
#include "clients/agent/desktop/internal/agent/request_content.h"
#include "clients/agent/desktop/internal/agent/stream_callback.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/memory/extraction/worker.h"
#include "clients/agent/desktop/internal/role/role.h"
#include "clients/agent/desktop/internal/tools/registry.h"
#include "clients/agent/desktop/pkg/types/conversation.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "engine/loop/agent.h"
#include "engine/provider/provider.h"
#include "engine/tools/registry.h"

namespace desktop::agent {

// (disabled tool names, disabled skill names), read at every turn.
using DisabledFunc = std::function<std::pair<std::vector<std::string>, std::vector<std::string>>()>;
// The open note and the note list, read at every rebuild; none shows no notes.
using NotesContextFunc = std::function<std::optional<prompts::NotesContext>()>;

struct AgentOptions {
  std::shared_ptr<engine::provider::Provider> provider;  // required
  std::shared_ptr<tools::Registry> registry;             // the shared desktop registry; required
  bool auto_approve = false;
  int max_consecutive_mistakes = 0;  // 3 when 0
  std::string custom_rules;
  std::string title;
  std::shared_ptr<memory::Engine> memory_engine;  // none for follow-up windows
  std::vector<std::string> skill_roots;           // user folder first; none for follow-up windows
  int64_t context_window = 0;                     // 0: the engine's 128000
  DisabledFunc disabled;
  std::string lang;
  role::Role role;
  std::string followup_quote;
  NotesContextFunc notes_context;
  // The read tool's image paths that this agent's provider may send inline;
  // the provider bundle's set. A new set when none is given.
  std::shared_ptr<ImageGrants> image_grants;
};

// A view message changed by StubViewImages.
struct ViewChange {
  size_t index = 0;
  types::Role role;
  std::string old_content;
  std::string new_content;
  int64_t db_seq = 0;
};

class BaseAgent {
 public:
  // Fails with "provider is required", "tool registry is required" or the
  // engine's error.
  static base::Result<std::unique_ptr<BaseAgent>> New(AgentOptions options);
  // Stops the memory worker when Close has not.
  ~BaseAgent();
  BaseAgent(const BaseAgent&) = delete;
  BaseAgent& operator=(const BaseAgent&) = delete;

  // One turn: waits for an earlier turn of this agent to end, mirrors tools
  // and skills, recalls memories, runs the engine and brings the view up to
  // date. The callback hears at least one terminal call (OnComplete or
  // OnError). Returns the engine's error; "agent is already running" when
  // the inner agent runs.
  base::Status RunWithCallback(const base::Context& ctx, const std::string& user_text,
                               StreamCallback& callback);
  base::Status Run(const base::Context& ctx, const std::string& user_text);

  // Prompt inputs. Idle: the inner agent is rebuilt at once and the rebuild's
  // error returned. During a turn: no error, and the turn rebuilds at its end
  // when an input differs from what the inner agent was built with.
  base::Status SetCustomRules(std::string rules);
  base::Status SetLang(std::string lang);
  base::Status SetRole(const role::Role& role);  // normalised
  role::Role Role() const;
  // Rebuilds for a changed open note, on the same terms as the setters.
  base::Status RebuildPrompt();

  void MarkUserAborted() { user_aborted_.store(true); }
  // Reads and clears the flag.
  bool TakeUserAborted() { return user_aborted_.exchange(false); }
  // Stops the running turn; returns at once.
  void Abort();
  bool IsRunning() const;

  // The inner agent's provider swap; on success later rebuilds use the
  // provider. Fails with "provider is nil" or "cannot swap provider while
  // running".
  base::Status SetProvider(std::shared_ptr<engine::provider::Provider> provider);

  // The inner conversation's token limit (128000 when not positive).
  int64_t ContextWindow() const;
  struct Usage {
    int64_t used = 0;
    int64_t window = 0;
    bool exact = false;  // rests on provider-reported usage
  };
  Usage ContextUsage() const;
  std::pair<int64_t, int64_t> ActualTokens() const;
  void RecordActualUsage(int64_t input, int64_t output);
  // Marks every un-viewed image marker of the inner conversation viewed;
  // returns how many messages changed.
  int StubLoopImages();

  // Replaces the view (and, when no turn runs, the inner conversation).
  void SetSessionView(std::vector<types::Message> messages);
  // The inner conversation in desktop form, without the engine's reminders.
  std::vector<types::Message> LoopMessages() const;
  // The whole inner conversation in desktop form.
  std::vector<types::Message> AnchorSnapshot() const;

  // The view. Reads are snapshots; the hub's writes are these operations.
  std::vector<types::Message> ViewSnapshot() const;
  size_t ViewLength() const;
  // Appends to the view, then calls the on-add hook (outside the lock).
  void AddViewMessage(types::Message message);
  // Appends rows written from outside a turn (the study coach's): waits for a
  // running turn to end first, so the turn's closing view update cannot drop
  // them and the next turn sees them. The on-add hook runs for each.
  void AddMessagesBetweenTurns(std::vector<types::Message> messages);
  void SetOnAddMessage(types::MessageHandler handler);
  types::MessageHandler GetOnAddMessage() const;
  // Stamps the provider-reported usage on the last assistant message at an
  // index not below `from`; false when there is none.
  bool StampViewUsage(size_t from, int64_t input, int64_t output);
  // Marks the un-viewed image markers of every view message viewed and
  // returns the messages that changed.
  std::vector<ViewChange> StubViewImages();
  // Sets the transcript row of the view message at `index` when it still
  // has `content`; false otherwise.
  bool SetViewDBSeq(size_t index, const std::string& content, int64_t db_seq);

  std::shared_ptr<memory::Engine> GetMemoryEngine() const { return memory_engine_; }
  std::shared_ptr<tools::Registry> GetToolRegistry() const { return tool_registry_; }
  // The agent's own engine registry, refilled from the shared one before every turn.
  std::shared_ptr<engine::tools::Registry> GetEngineRegistry() const { return orvane_registry_; }
  std::shared_ptr<ImageGrants> GetImageGrants() const { return image_grants_; }
  const std::string& SessionID() const { return session_id_; }
  // The title of the next task the engine opens.
  void SetTaskTitle(std::string title);
  std::string Title() const;

  // Stops the memory worker after it has worked off its queue. The agent
  // stays usable, without memory hand-over.
  base::Status Close();

  // Used by the turn's callback bridge: hands the newest exchange to the
  // memory worker when it is newer than `last_index`; returns the index
  // handed over, or `last_index`.
  int64_t SubmitLastTurn(int64_t last_index);

 private:
  explicit BaseAgent(AgentOptions options);

  struct PromptInputs {
    std::string rules;
    std::string lang;
    role::Role role;
  };
  PromptInputs ReadPromptInputs() const;

  // The callers of these hold run_mu_.
  base::Status RebuildInner();
  bool InputsChanged() const;
  // Rebuilds when an input differs from what the inner agent was built with
  // or a rebuild was asked for; a failure is only a warning.
  void RebuildIfChanged();
  base::Status RunTurnLocked(const base::Context& ctx, const std::string& user_text,
                             StreamCallback& callback);

  // Rebuilds now when no turn runs, else leaves it to the turn's end.
  base::Status ReapplyPrompt(bool forced);
  // Takes run_mu_ again (without waiting) while a prompt change is pending.
  void DrainPendingPrompt();
  std::string BuildSystemPrompt(const PromptInputs& inputs) const;
  void SyncTools();
  void SyncSkills();
  base::Result<std::optional<types::Message>> BuildMemoryMessage(const base::Context& ctx,
                                                                 const std::string& user_text);
  // The view becomes the engine's conversation after the turn of
  // `user_text`, each message as the view held it (the user's whole).
  void SyncViewFromInner(const std::string& user_text);
  std::shared_ptr<engine::loop::BaseAgent> Inner() const;

  const std::shared_ptr<tools::Registry> tool_registry_;
  const std::shared_ptr<engine::tools::Registry> orvane_registry_;
  const std::shared_ptr<memory::Engine> memory_engine_;
  const bool auto_approve_;
  const int max_consecutive_mistakes_;
  const std::string session_id_;
  const std::vector<std::string> skill_roots_;
  const DisabledFunc disabled_;
  const int64_t context_window_;
  const std::string followup_quote_;
  const NotesContextFunc notes_context_;
  const std::shared_ptr<ImageGrants> image_grants_;

  // Guards inner_ (the pointer), view_, title_, provider_ and memory_worker_.
  mutable std::mutex mu_;
  std::shared_ptr<engine::loop::BaseAgent> inner_;
  types::Conversation view_;
  std::string title_;
  std::shared_ptr<engine::provider::Provider> provider_;
  std::shared_ptr<memory::Worker> memory_worker_;

  // Guards custom_rules_, lang_ and role_. Never held while run_mu_ is taken.
  mutable std::shared_mutex prompt_mu_;
  std::string custom_rules_;
  std::string lang_;
  role::Role role_;

  // The inputs the current inner agent was built with; written by rebuilds,
  // which hold run_mu_, and read under it.
  std::string inner_rules_;
  std::string inner_lang_;
  role::Role inner_role_;

  // Held for the whole of a turn and of every rebuild. Whoever releases it
  // looks at prompt_pending_ afterwards.
  std::mutex run_mu_;
  // A setter changed an input while run_mu_ was held by someone else.
  std::atomic<bool> prompt_pending_{false};
  // A rebuild was asked for (the open note changed) while run_mu_ was held.
  std::atomic<bool> rebuild_requested_{false};
  std::atomic<bool> user_aborted_{false};
};

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_H_
