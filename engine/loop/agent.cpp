/*
 * Builds a BaseAgent from its config and holds the helpers that a turn relies on: the stop switch,
 * the setters, the guard check, the system prompt and the test for tools that must run serially.
 * New checks the two required parts, then the constructor moves the config apart and fills in
 * defaults. Abort reaches a running turn through abort_ and run_cancel_, the latter under its own
 * mutex. The provider and the skills have locks of their own, while mode_ and the task fields are
 * used without one.
 */
#include "engine/loop/agent.h"

#include "base/log/log.h"
#include "engine/compact/provider_summarizer.h"
#include "engine/compact/summarize.h"
#include "engine/compact/trim.h"
#include "engine/prompts/system_prompt.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace engine::loop {

using namespace std::chrono_literals;

const Delays& DefaultRetryDelays() {
  static const Delays delays = {1000ms, 2000ms, 4000ms, 8000ms};
  return delays;
}

base::Result<std::unique_ptr<BaseAgent>> BaseAgent::New(AgentConfig config) {
  if (!config.provider) return base::Fail("provider is required");
  if (!config.tool_registry) return base::Fail("tool registry is required");
  // A plain new, because std::make_unique could not reach the private constructor.
  return std::unique_ptr<BaseAgent>(new BaseAgent(std::move(config)));
}

BaseAgent::BaseAgent(AgentConfig config)
    : provider_(std::move(config.provider)),
      tool_registry_(std::move(config.tool_registry)),
      mode_(config.mode.empty() ? Mode(tools::kModeAct) : config.mode),
      auto_approve_(config.auto_approve),
      max_consecutive_mistakes_(
          config.max_consecutive_mistakes == 0 ? 3 : config.max_consecutive_mistakes),
      custom_rules_(std::move(config.custom_rules)),
      system_prompt_override_(std::move(config.system_prompt_override)),
      agent_name_(config.agent_name.empty() ? "orvane" : std::move(config.agent_name)),
      skills_(std::move(config.skills)),
      guard_(std::move(config.guard)),
      store_(std::move(config.store)),
      task_title_(std::move(config.task_title)),
      retry_delays_(std::move(config.retry_delays)),
      compaction_(std::move(config.compaction)) {
  if (config.max_tokens > 0) conversation_.set_max_tokens(config.max_tokens);
  // config.provider has been moved from by now, so the fallback summarizer has to be built on
  // provider_.
  if (!compaction_) {
    compact::SummarizeOptions options;
    options.summarizer = config.summarizer ? config.summarizer
                                           : std::static_pointer_cast<compact::Summarizer>(
                                                 compact::NewProviderSummarizer(provider_));
    options.prompt = std::move(config.compaction_prompt);
    compaction_ =
        std::make_shared<compact::Combo>(std::make_shared<compact::Summarize>(std::move(options)),
                                         std::make_shared<compact::Trim>(compact::TrimOptions{}));
  }
}

// The body runs while all members are still alive, so an early tool task cannot find the agent
// half destroyed.
BaseAgent::~BaseAgent() { WaitForPreDispatch(); }

RunResult BaseAgent::Run(const base::Context& ctx, const std::string& user_text) {
  provider::StreamCallbackAdapter adapter;
  return RunWithCallback(ctx, user_text, adapter);
}

void BaseAgent::Abort() {
  // The flag goes up before the cancel function runs, so whatever the cancellation wakes already
  // sees an abort and not just a cancelled context.
  abort_.store(true);
  std::optional<base::CancelFunc> cancel;
  {
    std::lock_guard lock(run_cancel_mu_);
    // The swap empties the member, so a second Abort finds nothing to call. The function itself
    // runs after the lock is released, which keeps run_cancel_mu_ out of whatever it triggers.
    cancel.swap(run_cancel_);
  }
  if (cancel) (*cancel)();
}

std::shared_ptr<provider::Provider> BaseAgent::GetProvider() const {
  std::lock_guard lock(provider_mu_);
  return provider_;
}

base::Status BaseAgent::SetProvider(std::shared_ptr<provider::Provider> provider) {
  if (!provider) return base::Fail("provider is nil");
  if (running_.load()) return base::Fail("cannot swap provider while running");
  std::lock_guard lock(provider_mu_);
  provider_ = std::move(provider);
  return base::Ok();
}

base::Status BaseAgent::SetMode(const Mode& mode) {
  // A rejected name returns before the assignment, so the former mode stays in force.
  if (mode != tools::kModeAct && mode != tools::kModePlan) {
    return base::Fail("invalid mode: " + mode);
  }
  mode_ = mode;
  return base::Ok();
}

void BaseAgent::SetSkills(std::vector<skills::Skill> skills) {
  std::unique_lock lock(skills_mu_);
  skills_ = std::move(skills);
}

const Delays& BaseAgent::RetryDelays() const {
  return retry_delays_ ? *retry_delays_ : DefaultRetryDelays();
}

BaseAgent::GuardOutcome BaseAgent::ApplyGuard(const base::Context& ctx, const std::string& name,
                                              const std::string& input) {
  if (!guard_) return {};
  base::Result<GuardVerdict> verdict = guard_(ctx, GuardedCall{name, input});
  if (!verdict) {
    // An abort mark stops the whole run. Another guard error refuses just this call, with its
    // message as the reason, so a guard that fails blocks the call and does not let it through.
    if (IsAbortRun(verdict.error())) return {.allowed = false, .abort_run = true};
    return {.allowed = false, .reason = verdict.error().message()};
  }
  if (!verdict->allow) return {.allowed = false, .reason = verdict->reason};
  return {};
}

std::string BaseAgent::SystemPromptFor(
    const std::vector<std::shared_ptr<tools::Tool>>& offered) const {
  std::vector<prompts::ToolDescription> descriptions;
  for (const auto& tool : offered) {
    std::string name = tool->Name();
    // Plan mode shows no write, edit or run tools in the prompt (they stay offered).
    if (mode_ == tools::kModePlan && (name == "write" || name == "edit" || name == "run")) continue;
    descriptions.push_back({name, tool->Description(), tool->InputSchema()});
  }
  std::string prompt =
      system_prompt_override_.empty()
          ? prompts::GetSystemPrompt(mode_, descriptions, custom_rules_, agent_name_)
          : prompts::ApplySystemPromptOverride(system_prompt_override_, descriptions);
  // The skills section follows an overriding prompt too. The lock covers the read because
  // SetSkills may replace the vector from another thread.
  std::shared_lock lock(skills_mu_);
  return prompt + skills::Section(skills_);
}

bool BaseAgent::IsSerialTool(const std::string& name,
                             const std::shared_ptr<tools::Tool>& tool) const {
  static const std::set<std::string> kSerial = {"run",       "edit",        "write",
                                                "kb_ingest", "memory_note", "browser_copy"};
  if (kSerial.contains(name)) return true;
  // The question tool is known by its type and stays serial under another name. A null tool gives
  // a null cast, so an unknown name outside the set is not serial.
  return dynamic_cast<tools::AskFollowupQuestionTool*>(tool.get()) != nullptr;
}

void BaseAgent::SaveMessage(const types::Message& message, const char* warning) {
  // Without a task id there is no task to file the message under.
  if (!store_ || task_id_.empty()) return;
  // A failed save costs the record and not the turn: it is logged and the caller is not told.
  if (auto st = store_->SaveMessage(task_id_, message); !st) {
    base::log::Warnf("{}: {}", warning, st.error().message());
  }
}

}  // namespace engine::loop
