// BaseAgent: one agent of the engine. It owns a conversation and runs user
// turns against a model with tools: streamed rounds, tool calls started while
// the reply still streams (except the serial set), a serial phase that runs
// the rest in call order, the token budget before each request, retries of
// failed connections and dead streams, and an optional task store.
//
// One turn runs at a time (RunWithCallback); Abort may be called from any
// thread. Every callback is made from the thread that runs the turn.
#ifndef ENGINE_LOOP_AGENT_H_
#define ENGINE_LOOP_AGENT_H_

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "engine/compact/combo.h"
#include "engine/compact/strategy.h"
#include "engine/loop/guard.h"
#include "engine/loop/result.h"
#include "engine/loop/store.h"
#include "engine/provider/callback.h"
#include "engine/provider/provider.h"
#include "engine/skills/skill.h"
#include "engine/tools/registry.h"
#include "engine/types/conversation.h"

namespace engine::loop {

using Mode = std::string;
using Delays = std::vector<std::chrono::milliseconds>;

// 1 s, 2 s, 4 s, 8 s.
const Delays& DefaultRetryDelays();

inline constexpr char kEmptyReplyReminder[] =
    "[ERROR] Your previous response was empty.\nReturn either the tool call required to "
    "continue the work, or a non-empty final answer.";
inline constexpr char kCanceledSkipText[] =
    "[NOT EXECUTED] The run was canceled before this tool call was executed.";
inline constexpr char kAbortedSkipText[] =
    "[NOT EXECUTED] The run was aborted before this tool call was executed.";

struct AgentConfig {
  std::shared_ptr<provider::Provider> provider;
  std::shared_ptr<tools::Registry> tool_registry;
  Mode mode;  // "act" when empty
  bool auto_approve = false;
  int max_consecutive_mistakes = 0;  // 3 when 0
  std::string custom_rules;
  std::vector<skills::Skill> skills;
  std::string system_prompt_override;
  std::string agent_name;  // "orvane" when empty
  std::shared_ptr<Store> store;
  ToolGuard guard;
  std::string task_title;
  int64_t max_tokens = 0;  // context window; the conversation's default when 0
  // Absent: DefaultRetryDelays. Present and empty: no retries.
  std::optional<Delays> retry_delays;
  std::shared_ptr<compact::Strategy> compaction;
  // Used only when `compaction` is absent.
  std::shared_ptr<compact::Summarizer> summarizer;
  std::string compaction_prompt;
};

class BaseAgent {
 public:
  // Fails with "provider is required" or "tool registry is required".
  static base::Result<std::unique_ptr<BaseAgent>> New(AgentConfig config);
  ~BaseAgent();

  // Runs one user turn. A failed run has `err` set (with the statistics so
  // far); "agent is already running" comes back at once, with nothing else,
  // while another turn is going on.
  RunResult RunWithCallback(const base::Context& ctx, const std::string& user_text,
                            provider::StreamCallback& callback);
  // RunWithCallback with the console adapter.
  RunResult Run(const base::Context& ctx, const std::string& user_text);

  void Abort();
  bool IsRunning() const { return running_.load(); }

  types::Conversation& GetConversation() { return conversation_; }
  std::shared_ptr<provider::Provider> GetProvider() const;
  std::shared_ptr<tools::Registry> GetToolRegistry() const { return tool_registry_; }
  std::shared_ptr<Store> GetStore() const { return store_; }
  std::string GetTaskID() const { return task_id_; }
  std::string GetWorkingDir() const { return working_dir_; }
  Mode GetMode() const { return mode_; }

  void SetStore(std::shared_ptr<Store> store) { store_ = std::move(store); }
  void SetTaskID(std::string id) { task_id_ = std::move(id); }
  void SetTaskTitle(std::string title) { task_title_ = std::move(title); }
  void SetWorkingDir(std::string dir) { working_dir_ = std::move(dir); }
  void ResetTask() { task_id_.clear(); }
  // Fails with "provider is nil" or "cannot swap provider while running".
  base::Status SetProvider(std::shared_ptr<provider::Provider> provider);
  // Fails with "invalid mode: MODE" for anything but "act" and "plan".
  base::Status SetMode(const Mode& mode);
  void SetSkills(std::vector<skills::Skill> skills);

  std::shared_ptr<compact::Strategy> GetCompaction() const { return compaction_; }
  // Compacts now, outside any run; true when messages or tokens went down.
  bool Compact();
  // Compact when the conversation is above 80% of its window.
  void AutoCompact();

 private:
  explicit BaseAgent(AgentConfig config);

  struct EarlyResult {
    std::string result;
    std::optional<base::Error> err;
    bool denied = false;
  };
  struct GuardOutcome {
    bool allowed = true;
    std::string reason;
    bool abort_run = false;
  };

  struct StreamOutcome {
    int calls = 0;  // complete tool calls received
    std::optional<base::Error> error;
  };

  RunResult RunTurn(const base::Context& run_ctx, const std::string& user_text,
                    provider::StreamCallback& callback, RunStats& stats);
  void CleanUp();
  std::optional<RunResult> CanceledRunResult(const base::Context& run_ctx,
                                             provider::StreamCallback& callback,
                                             const RunStats& stats);

  // Streaming round.
  StreamOutcome ProcessStream(const base::Context& run_ctx, provider::ChunkStream stream,
                              provider::StreamCallback& callback, RunStats& stats);
  // Adds the text of a reply cut short by a stop as the assistant's message.
  void KeepStoppedAnswer(const std::string& content, const std::string& reasoning);
  void PreDispatchToolCall(const base::Context& run_ctx, size_t slot, types::ToolCall call);
  void WaitForPreDispatch();
  base::Result<provider::ChunkStream> CreateStreamWithRetry(const base::Context& run_ctx,
                                                            const provider::MessageRequest& request,
                                                            provider::StreamCallback* callback);

  // Serial phase.
  void ExecuteToolCalls(const base::Context& run_ctx, provider::StreamCallback& callback,
                        const types::Message& assistant);
  void RecordSkippedToolResults(const std::vector<types::ToolCall>& calls, size_t from,
                                provider::StreamCallback* callback, const std::string& text);
  void AddToolMessage(const types::ToolCall& call, const std::string& text);

  // Token budget.
  void EnforceTokenBudget(const base::Context& run_ctx, const std::string& system_prompt,
                          const std::vector<std::shared_ptr<tools::Tool>>& offered,
                          provider::StreamCallback* callback);
  int64_t RequestTokens(const std::string& system_prompt,
                        const std::vector<std::shared_ptr<tools::Tool>>& offered) const;
  int64_t ToolDefinitionTokens(const std::vector<std::shared_ptr<tools::Tool>>& offered) const;
  compact::Result RunCompaction(const base::Context& ctx, provider::StreamCallback* callback);

  GuardOutcome ApplyGuard(const base::Context& ctx, const std::string& name,
                          const std::string& input);
  std::string SystemPromptFor(const std::vector<std::shared_ptr<tools::Tool>>& offered) const;
  bool IsSerialTool(const std::string& name, const std::shared_ptr<tools::Tool>& tool) const;
  const Delays& RetryDelays() const;
  void SaveMessage(const types::Message& message, const char* warning);

  mutable std::mutex provider_mu_;  // guards provider_
  std::shared_ptr<provider::Provider> provider_;
  std::shared_ptr<tools::Registry> tool_registry_;
  Mode mode_;
  types::Conversation conversation_;
  std::atomic<bool> running_{false};
  std::atomic<bool> abort_{false};
  std::mutex run_cancel_mu_;  // guards run_cancel_
  std::optional<base::CancelFunc> run_cancel_;
  bool auto_approve_ = false;
  int max_consecutive_mistakes_ = 3;
  int consecutive_mistakes_ = 0;
  std::string custom_rules_;
  std::string system_prompt_override_;
  std::string agent_name_;
  mutable std::shared_mutex skills_mu_;  // guards skills_
  std::vector<skills::Skill> skills_;
  ToolGuard guard_;
  std::shared_ptr<Store> store_;
  std::string task_id_;
  std::string task_title_;
  std::string working_dir_;
  std::optional<Delays> retry_delays_;
  std::shared_ptr<compact::Strategy> compaction_;

  // Early results of the current reply, by the call's position in the reply
  // (ids may be empty or reused by servers that number calls per reply).
  std::mutex early_results_mu_;  // guards early_results_
  std::map<size_t, EarlyResult> early_results_;
  std::mutex announced_mu_;     // guards announced_
  std::set<size_t> announced_;  // positions announced during the stream, not yet handled
  // The estimate of the offered tools' definitions, kept for the tool list it
  // was made from (the list rarely changes between rounds). Turn thread only.
  mutable std::vector<const tools::Tool*> tool_tokens_key_;
  mutable int64_t tool_tokens_ = 0;
  // Early-dispatch tasks of the current reply; owned and joined by the turn's thread.
  std::vector<std::jthread> early_tasks_;
};

}  // namespace engine::loop

#endif  // ENGINE_LOOP_AGENT_H_
