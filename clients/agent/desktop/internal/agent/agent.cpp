/*
 * Runs chat turns on an engine agent while keeping its own view of the session beside the engine's
 * conversation. A turn copies the view into the engine, runs it and copies the outcome back. The
 * system prompt is fixed when an engine agent is made, so new rules, language or role mean a new
 * agent, built at once or when the running turn ends. run_mu_ is held for a turn or a rebuild, mu_
 * guards the view, title, provider and current engine agent, and prompt_mu_ the prompt inputs;
 * run_mu_ is taken before the other two.
 */
#include "clients/agent/desktop/internal/agent/agent.h"

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "base/text/trim.h"
#include "clients/agent/desktop/internal/agent/callback_bridge.h"
#include "clients/agent/desktop/internal/agent/chat_store.h"
#include "clients/agent/desktop/internal/agent/compaction.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/agent/memory_hooks.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "clients/agent/desktop/pkg/attach/markers.h"
#include "engine/facade/facade.h"
#include "engine/skills/skill.h"
#include "engine/tools/interaction/ask_followup_question.h"
#include "engine/types/conversation.h"
#include "engine/types/estimate.h"

namespace desktop::agent {

namespace {

// Stands in when the options leave the limit at 0.
constexpr int kDefaultMaxConsecutiveMistakes = 3;

std::set<std::string> AsSet(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// The content the model gets for a message of the view: long ones shortened
// to the soft cap, as the conversation does with each message it is given.
std::string ModelContent(const types::Message& m, int64_t soft_cap) {
  engine::types::Message capped;
  capped.role = m.role;
  capped.content = m.content;
  engine::types::TruncateMessage(capped, soft_cap);
  return std::move(capped.content);
}

// The view in the form the model gets it. The view (like the stored history)
// holds the user's messages whole.
std::vector<engine::types::Message> ModelMessages(const std::vector<types::Message>& view,
                                                  int64_t soft_cap) {
  std::vector<engine::types::Message> out = ToOrvaneMessages(view);
  for (engine::types::Message& m : out) engine::types::TruncateMessage(m, soft_cap);
  return out;
}

}  // namespace

// Only stores the options: inner_ stays empty until New has checked them and called RebuildInner.
// image_grants_ is never null, since a fresh one is made when the caller gives none.
BaseAgent::BaseAgent(AgentOptions options)
    : tool_registry_(std::move(options.registry)),
      orvane_registry_(engine::tools::NewRegistry()),
      memory_engine_(std::move(options.memory_engine)),
      auto_approve_(options.auto_approve),
      max_consecutive_mistakes_(options.max_consecutive_mistakes == 0
                                    ? kDefaultMaxConsecutiveMistakes
                                    : options.max_consecutive_mistakes),
      session_id_(NewSessionID()),
      skill_roots_(std::move(options.skill_roots)),
      disabled_(std::move(options.disabled)),
      context_window_(options.context_window),
      followup_quote_(std::move(options.followup_quote)),
      notes_context_(std::move(options.notes_context)),
      image_grants_(options.image_grants ? std::move(options.image_grants)
                                         : std::make_shared<ImageGrants>()),
      title_(std::move(options.title)),
      provider_(std::move(options.provider)),
      custom_rules_(std::move(options.custom_rules)),
      lang_(std::move(options.lang)),
      role_(role::Normalize(options.role.text())) {}

BaseAgent::~BaseAgent() { (void)Close(); }  // Close never fails

base::Result<std::unique_ptr<BaseAgent>> BaseAgent::New(AgentOptions options) {
  if (!options.provider) return base::Fail("provider is required");
  if (!options.registry) return base::Fail("tool registry is required");
  std::unique_ptr<BaseAgent> agent(new BaseAgent(std::move(options)));
  {
    std::lock_guard lock(agent->run_mu_);
    RETURN_IF_ERROR(agent->RebuildInner());
  }
  if (agent->memory_engine_) {
    // The memory worker's client is built from the provider given at creation; SetProvider later
    // changes the chat side only.
    auto client = std::make_shared<ProviderLLMClient>(agent->provider_);
    auto memory_agent = memory::NewMemoryAgentWithFinder(
        std::move(client), memory::NewEngineFactFinder(agent->memory_engine_), kMemoryMaxOps,
        kMemoryMinConfidence);
    std::shared_ptr<memory::Worker> worker =
        memory::NewWorker(agent->memory_engine_, std::move(memory_agent));
    // Started before it is stored in memory_worker_, so SubmitLastTurn cannot hand a turn to a
    // worker that is not yet running.
    worker->Start();
    std::lock_guard lock(agent->mu_);
    agent->memory_worker_ = std::move(worker);
  }
  return agent;
}

// Returns shared ownership, so an engine agent replaced by a rebuild lives on for as long as a
// caller keeps the pointer.
std::shared_ptr<engine::loop::BaseAgent> BaseAgent::Inner() const {
  std::lock_guard lock(mu_);
  return inner_;
}

BaseAgent::PromptInputs BaseAgent::ReadPromptInputs() const {
  std::shared_lock lock(prompt_mu_);
  return {custom_rules_, lang_, role_};
}

role::Role BaseAgent::Role() const {
  std::shared_lock lock(prompt_mu_);
  return role_;
}

std::string BaseAgent::BuildSystemPrompt(const PromptInputs& in) const {
  std::string prompt = prompts::GetSystemPrompt(in.role, in.rules);
  prompt += prompts::OutputRulesSection();
  prompt += prompts::NotationSection();
  // A quote made only of white space counts as none, so the prompt never gets an empty passage.
  std::string_view quote = base::text::TrimSpace(followup_quote_);
  if (!quote.empty()) {
    prompt += prompts::FollowupPassageSection();
    prompt += quote;
    prompt += "\n</passage>";
  }
  // Without a callback the prompt has no notes section at all; a callback that returns nothing
  // still gives the section, rendered from an empty NotesContext. The callback is asked only when
  // a prompt is built, so later changes to the notes need RebuildPrompt.
  if (notes_context_) {
    std::optional<prompts::NotesContext> notes = notes_context_();
    prompt += notes ? notes->Render() : prompts::NotesContext{}.Render();
  }
  prompt += prompts::LanguageSection(in.lang);
  prompt += prompts::TurnTerminationSection();
  return prompt;
}

// The caller holds run_mu_, the only lock that covers inner_rules_, inner_lang_ and inner_role_.
// If the engine refuses the new agent, this returns before anything is swapped: the old agent
// stays in use, and the recorded inputs still differ from the wanted ones, so InputsChanged keeps
// reporting the change.
base::Status BaseAgent::RebuildInner() {
  SyncTools();
  // The inputs are read once, so what the prompt shows and what the agent
  // records as built agree even when a setter runs meanwhile.
  PromptInputs in = ReadPromptInputs();
  std::string prompt = BuildSystemPrompt(in);
  std::shared_ptr<engine::provider::Provider> provider;
  std::string title;
  {
    // Copied out so that mu_ is free again before Inner() takes it below.
    std::lock_guard lock(mu_);
    provider = provider_;
    title = title_;
  }
  engine::Config config;
  config.mode = engine::tools::kModeAct;
  config.provider = provider;
  config.tool_registry = orvane_registry_;
  config.auto_approve = auto_approve_;
  config.max_consecutive_mistakes = max_consecutive_mistakes_;
  config.system_prompt_override = std::move(prompt);
  config.max_tokens = context_window_;
  config.compaction = NewCompactionStrategy(provider);
  config.store = std::make_shared<ChatStore>(this);
  config.task_title = std::move(title);
  ASSIGN_OR_RETURN(std::unique_ptr<engine::loop::BaseAgent> made,
                   engine::NewAgent(std::move(config)));
  std::shared_ptr<engine::loop::BaseAgent> next = std::move(made);
  // The new agent takes over the conversation of the old one; without this a change of language
  // would empty the engine's history.
  if (std::shared_ptr<engine::loop::BaseAgent> old = Inner()) {
    next->GetConversation().ReplaceMessages(old->GetConversation().Snapshot());
  }
  inner_rules_ = std::move(in.rules);
  inner_lang_ = std::move(in.lang);
  inner_role_ = std::move(in.role);
  {
    std::lock_guard lock(mu_);
    inner_ = std::move(next);
  }
  // Comes after the swap because it sets the skills on whatever Inner() returns, and the new agent
  // has not been given any yet.
  SyncSkills();
  return base::Ok();
}

bool BaseAgent::InputsChanged() const {
  PromptInputs in = ReadPromptInputs();
  return in.rules != inner_rules_ || in.lang != inner_lang_ || in.role.text() != inner_role_.text();
}

void BaseAgent::RebuildIfChanged() {
  // Cleared before the inputs are read. A setter arriving later sets it again, and
  // DrainPendingPrompt then makes another pass; clearing it afterwards could wipe out that
  // request.
  prompt_pending_.store(false);
  bool forced = rebuild_requested_.exchange(false);
  if (!forced && !InputsChanged()) return;
  if (base::Status s = RebuildInner(); !s.has_value()) {
    // Only logged: this runs at the end of a turn or after another call, whose result should not
    // turn into a prompt error.
    std::fprintf(stderr, "warning: prompt rebuild failed: %s\n", s.error().message().c_str());
  }
}

void BaseAgent::DrainPendingPrompt() {
  // A setter that found the run lock held left its change pending; whoever
  // held the lock looks again after releasing it, so no change is lost.
  while (prompt_pending_.load()) {
    std::unique_lock lock(run_mu_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the holder drains after it
    RebuildIfChanged();
  }
}

// Rebuilds at once when run_mu_ is free, even if the inputs are the same. While a turn runs it
// returns Ok without rebuilding, so Ok can mean "left for later", and a failure of that later
// rebuild is not returned to this caller.
base::Status BaseAgent::ReapplyPrompt(bool forced) {
  if (forced) rebuild_requested_.store(true);
  // Both flags are set before the lock is tried. Set after a failed try, they could come too late
  // for the holder's last look, and the change would wait for some later call.
  prompt_pending_.store(true);
  base::Status result;
  {
    std::unique_lock lock(run_mu_, std::try_to_lock);
    // A turn is running: it rebuilds at its end when the inputs changed.
    if (!lock.owns_lock()) return base::Ok();
    prompt_pending_.store(false);
    rebuild_requested_.store(false);
    result = RebuildInner();
  }
  // Called after the block has released run_mu_, as it tries to take that lock itself. It picks up
  // setters that found the lock held during this rebuild.
  DrainPendingPrompt();
  return result;
}

base::Status BaseAgent::SetCustomRules(std::string rules) {
  {
    // Released before ReapplyPrompt, whose rebuild locks prompt_mu_ again to read the inputs.
    std::unique_lock lock(prompt_mu_);
    custom_rules_ = std::move(rules);
  }
  return ReapplyPrompt(false);
}

base::Status BaseAgent::SetLang(std::string lang) {
  {
    std::unique_lock lock(prompt_mu_);
    lang_ = std::move(lang);
  }
  return ReapplyPrompt(false);
}

base::Status BaseAgent::SetRole(const role::Role& r) {
  {
    std::unique_lock lock(prompt_mu_);
    // Normalised as in the constructor, so InputsChanged compares role texts of the same form.
    role_ = role::Normalize(r.text());
  }
  return ReapplyPrompt(false);
}

// Forced, because InputsChanged looks only at rules, language and role and would miss new notes
// from notes_context_.
base::Status BaseAgent::RebuildPrompt() { return ReapplyPrompt(true); }

// Makes the engine's registry match the desktop one without the disabled tools. Successive engine
// agents are given this same registry, so a tool can come or go without a rebuild.
void BaseAgent::SyncTools() {
  std::set<std::string> disabled;
  // The callback returns two name lists, tools first and skills second, and is asked again at
  // every sync.
  if (disabled_) disabled = AsSet(disabled_().first);
  std::set<std::string> present;
  for (const std::shared_ptr<tools::Tool>& tool : tool_registry_->GetAll()) {
    const std::string name = tool->Name();
    if (disabled.contains(name)) {
      (void)orvane_registry_->Unregister(name);  // absent is fine
      continue;
    }
    present.insert(name);
    if (auto info = orvane_registry_->GetInfo(name); info.has_value()) {
      // The engine's own question tool stands in for the desktop placeholder.
      if (name == tools::kAskFollowupQuestion) continue;
      // The same object is already registered. A different object under a known name is a replaced
      // tool, so the old entry is removed and the new one registered.
      if ((*info)->tool == tool) continue;
      (void)orvane_registry_->Unregister(name);
    }
    engine::tools::ToolInfo entry;
    entry.tool =
        name == tools::kAskFollowupQuestion
            ? std::shared_ptr<engine::tools::Tool>(engine::tools::NewAskFollowupQuestionTool())
            : tool;
    entry.allowed_modes = {engine::tools::kModeAct, engine::tools::kModePlan};
    // An empty name or a duplicate is refused by the registry; nothing to do.
    (void)orvane_registry_->Register(std::move(entry));
  }
  // Catches tools that have left the desktop registry since the last sync; disabled ones were
  // already removed above.
  for (const std::shared_ptr<engine::tools::ToolInfo>& info : orvane_registry_->GetAllInfo()) {
    std::string name = info->tool->Name();
    if (!present.contains(name)) (void)orvane_registry_->Unregister(name);
  }
}

void BaseAgent::SyncSkills() {
  std::shared_ptr<engine::loop::BaseAgent> inner = Inner();
  if (!inner) return;
  // No roots means no skills, so the list is emptied, whereas a failed discovery further down
  // keeps the previous one.
  if (skill_roots_.empty()) {
    inner->SetSkills({});
    return;
  }
  engine::skills::Discovery found = engine::skills::Discover(skill_roots_);
  if (found.error) return;  // keep the skills the agent has
  std::set<std::string> disabled;
  if (disabled_) disabled = AsSet(disabled_().second);
  const role::Role current = Role();
  std::vector<engine::skills::Skill> kept;
  for (engine::skills::Skill& skill : found.skills) {
    if (disabled.contains(skill.name) || current.DeniesSkill(skill.name)) continue;
    kept.push_back(std::move(skill));
  }
  inner->SetSkills(std::move(kept));
}

base::Result<std::optional<types::Message>> BaseAgent::BuildMemoryMessage(
    const base::Context& ctx, const std::string& user_text) {
  // The user's text is not in the view yet, so it is added to a copy used only to form the query.
  // An empty result means there is nothing to recall; an error means the recall itself failed.
  std::vector<types::Message> messages = ViewSnapshot();
  types::Message user;
  user.role = types::kRoleUser;
  user.content = user_text;
  messages.push_back(std::move(user));
  std::string query = BuildRecallQuery(messages);
  if (query.empty()) return std::optional<types::Message>();
  ASSIGN_OR_RETURN(memory::ContextPack pack,
                   memory_engine_->BuildContext(ctx, query, kRecallBudget));
  if (pack.Empty()) return std::optional<types::Message>();
  return std::optional<types::Message>(MemoryMessage(pack.user_prefix));
}

base::Status BaseAgent::RunWithCallback(const base::Context& ctx, const std::string& user_text,
                                        StreamCallback& callback) {
  base::Status result;
  {
    // Waits for a turn in progress instead of failing. The callbacks below run with this lock
    // held, so a callback must not call RunWithCallback or AddMessagesBetweenTurns on the same
    // agent: it would wait for its own turn to end.
    std::lock_guard lock(run_mu_);
    result = RunTurnLocked(ctx, user_text, callback);
  }
  DrainPendingPrompt();
  return result;
}

base::Status BaseAgent::RunTurnLocked(const base::Context& ctx, const std::string& user_text,
                                      StreamCallback& callback) {
  std::shared_ptr<engine::loop::BaseAgent> inner = Inner();
  // This refusal reaches the caller only as the returned error; the callback is not told.
  if (inner->IsRunning()) return base::Fail("agent is already running");
  // Done on each turn, so tools and skills switched on or off since the last one count without a
  // rebuild.
  SyncTools();
  SyncSkills();
  if (memory_engine_) {
    auto memory_message = BuildMemoryMessage(ctx, user_text);
    if (!memory_message.has_value()) {
      // A failed recall is reported, but the turn goes on without the memory message.
      callback.OnError(base::Error::Wrap("recall memory", memory_message.error()));
    } else if (memory_message->has_value()) {
      // Added before the view is copied into the engine below, so the model sees the memory just
      // ahead of the user's new text.
      AddViewMessage(std::move(**memory_message));
    }
  }
  inner->SetTaskTitle(Title());
  // The view is the truth between turns; the engine appends the user text itself.
  engine::types::Conversation& conversation = inner->GetConversation();
  conversation.ReplaceMessages(ModelMessages(ViewSnapshot(), conversation.per_message_soft_cap()));
  CallbackBridge bridge(callback, this);
  engine::loop::RunResult run = inner->RunWithCallback(ctx, user_text, bridge);
  // Also done after a failed run, so whatever the engine's conversation holds at that point
  // reaches the view.
  SyncViewFromInner(user_text);
  if (run.err) {
    // Called only if the bridge has not already passed an error on, so the callback does not hear
    // of the same failure twice. Completion below is handled the same way.
    if (!bridge.saw_error()) callback.OnError(*run.err);
  } else if (!bridge.saw_complete()) {
    callback.OnComplete();
  }
  // Still under run_mu_ and after the view is synced: a setter called during the turn could not
  // rebuild, so its change is applied here.
  RebuildIfChanged();
  if (run.err) return base::Fail(std::move(*run.err));
  return base::Ok();
}

base::Status BaseAgent::Run(const base::Context& ctx, const std::string& user_text) {
  StreamCallbackAdapter quiet;
  return RunWithCallback(ctx, user_text, quiet);
}

// Rebuilds the view from the engine's messages, which decide what is in it and in which order. The
// engine's copy lacks sequence numbers and usage and may be shortened, so these are looked up in
// the old view. A long message is found by its shortened form and gets its whole text back.
void BaseAgent::SyncViewFromInner(const std::string& user_text) {
  const engine::types::Conversation& conversation = Inner()->GetConversation();
  std::vector<engine::types::Message> engine_messages = conversation.Snapshot();
  const int64_t soft_cap = conversation.per_message_soft_cap();
  // What the view knows of a message beyond the engine's copy, found by the
  // engine's (possibly shortened) form of it.
  struct Fact {
    int64_t db_seq;
    int64_t usage_in;
    int64_t usage_out;
    std::string whole;
  };
  using Identity = std::tuple<std::string, std::string, std::string>;
  // Taken only here because Inner() above locks mu_ itself.
  std::lock_guard lock(mu_);
  std::map<Identity, Fact> facts;
  for (const types::Message& m : view_.GetMessages()) {
    facts.try_emplace(Identity{m.role, ModelContent(m, soft_cap), m.tool_call_id},
                      Fact{m.db_seq, m.usage_input, m.usage_output, m.content});
  }
  types::Message user;
  user.role = types::kRoleUser;
  user.content = user_text;
  // This turn's text is not in the old view, so it gets an entry of its own; otherwise a long one
  // would come back shortened.
  facts.try_emplace(Identity{user.role, ModelContent(user, soft_cap), ""},
                    Fact{0, 0, 0, user_text});
  std::vector<types::Message> next;
  next.reserve(engine_messages.size());
  for (const engine::types::Message& em : engine_messages) {
    // These reminders belong to the engine's loop and are kept out of the view.
    if (IsEmptyReplyReminder(em.content)) continue;
    types::Message m = FromOrvaneMessage(em);
    if (auto it = facts.find(Identity{m.role, m.content, m.tool_call_id}); it != facts.end()) {
      m.db_seq = it->second.db_seq;
      m.usage_input = it->second.usage_in;
      m.usage_output = it->second.usage_out;
      m.content = it->second.whole;
    }
    next.push_back(std::move(m));
  }
  view_.ReplaceMessages(std::move(next));
}

void BaseAgent::SetSessionView(std::vector<types::Message> messages) {
  // Made first, since the messages are moved into the view below and Inner() needs mu_ free.
  std::vector<engine::types::Message> engine_messages =
      ModelMessages(messages, Inner()->GetConversation().per_message_soft_cap());
  {
    std::lock_guard lock(mu_);
    view_.Clear();
    view_.ReplaceMessages(std::move(messages));
  }
  {
    std::unique_lock run(run_mu_, std::try_to_lock);
    // A running turn overwrites the view from the engine when it ends.
    if (!run.owns_lock()) return;
    std::shared_ptr<engine::loop::BaseAgent> inner = Inner();
    if (!inner->IsRunning()) inner->GetConversation().ReplaceMessages(std::move(engine_messages));
  }
  DrainPendingPrompt();
}

void BaseAgent::Abort() {
  // Does not take run_mu_: the turn to be stopped holds it, so waiting for it would delay the
  // abort until the turn had ended by itself.
  if (auto inner = Inner()) inner->Abort();
}

bool BaseAgent::IsRunning() const {
  auto inner = Inner();
  return inner && inner->IsRunning();
}

base::Status BaseAgent::SetProvider(std::shared_ptr<engine::provider::Provider> provider) {
  // The engine goes first. If it refuses the provider, provider_ keeps the old one, and a later
  // rebuild uses the same provider as the running agent.
  RETURN_IF_ERROR(Inner()->SetProvider(provider));
  std::lock_guard lock(mu_);
  provider_ = std::move(provider);
  return base::Ok();
}

int64_t BaseAgent::ContextWindow() const {
  int64_t window = Inner()->GetConversation().max_tokens();
  return window > 0 ? window : engine::types::kDefaultMaxTokens;
}

BaseAgent::Usage BaseAgent::ContextUsage() const {
  Usage usage;
  usage.window = ContextWindow();
  std::vector<types::Message> view = ViewSnapshot();
  // Looks back for the newest message with recorded usage and estimates only what follows it. With
  // 1000 in and 200 out recorded, then two messages estimated at 30 and 20, `used` is 1250.
  // `exact` is then true although the tail is estimated; with no recorded usage the whole view is
  // estimated and it stays false.
  size_t from = 0;
  for (size_t i = view.size(); i-- > 0;) {
    if (view[i].usage_input > 0 || view[i].usage_output > 0) {
      usage.used = view[i].usage_input + view[i].usage_output;
      usage.exact = true;
      from = i + 1;
      break;
    }
  }
  const int64_t soft_cap = Inner()->GetConversation().per_message_soft_cap();
  for (size_t i = from; i < view.size(); ++i) {
    usage.used += engine::types::CappedMessageTokens(ToOrvaneMessage(view[i]), soft_cap);
  }
  return usage;
}

std::pair<int64_t, int64_t> BaseAgent::ActualTokens() const {
  return Inner()->GetConversation().GetActualTokens();
}

void BaseAgent::RecordActualUsage(int64_t input, int64_t output) {
  if (auto inner = Inner()) inner->GetConversation().AddActualTokens(input, output);
}

int BaseAgent::StubLoopImages() {
  engine::types::Conversation& conv = Inner()->GetConversation();
  std::vector<engine::types::Message> messages = conv.Snapshot();
  int changed = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    attach::Stubbed stubbed = attach::StubViewed(messages[i].content);
    // The index comes from the snapshot, so it must still fit the live conversation; a patch the
    // conversation refuses is not counted. The view is not touched here, StubViewImages does the
    // same for it.
    if (stubbed.changed && conv.PatchMessageContent(static_cast<int64_t>(i), stubbed.text)) {
      ++changed;
    }
  }
  return changed;
}

std::vector<types::Message> BaseAgent::LoopMessages() const {
  std::vector<types::Message> out;
  for (const engine::types::Message& m : Inner()->GetConversation().Snapshot()) {
    // Leaves out the same reminders as SyncViewFromInner, but long texts stay in the engine's
    // shortened form.
    if (!IsEmptyReplyReminder(m.content)) out.push_back(FromOrvaneMessage(m));
  }
  return out;
}

std::vector<types::Message> BaseAgent::AnchorSnapshot() const {
  return FromOrvaneMessages(Inner()->GetConversation().Snapshot());
}

std::vector<types::Message> BaseAgent::ViewSnapshot() const {
  std::lock_guard lock(mu_);
  return view_.GetMessages();
}

size_t BaseAgent::ViewLength() const {
  std::lock_guard lock(mu_);
  return view_.GetMessages().size();
}

void BaseAgent::AddViewMessage(types::Message message) {
  types::MessageHandler hook;
  {
    std::lock_guard lock(mu_);
    view_.GetMessages().push_back(message);
    // The handler is copied under the lock and called after it, so it may itself call methods that
    // take mu_.
    hook = view_.GetOnAddMessage();
  }
  if (hook) hook(std::move(message));
}

void BaseAgent::AddMessagesBetweenTurns(std::vector<types::Message> messages) {
  {
    // Waits for a running turn to end. Messages added during it would be lost when
    // SyncViewFromInner replaces the view.
    std::lock_guard run(run_mu_);
    for (types::Message& m : messages) AddViewMessage(std::move(m));
  }
  DrainPendingPrompt();
}

void BaseAgent::SetOnAddMessage(types::MessageHandler handler) {
  std::lock_guard lock(mu_);
  view_.SetOnAddMessage(std::move(handler));
}

types::MessageHandler BaseAgent::GetOnAddMessage() const {
  std::lock_guard lock(mu_);
  return view_.GetOnAddMessage();
}

bool BaseAgent::StampViewUsage(size_t from, int64_t input, int64_t output) {
  std::lock_guard lock(mu_);
  std::vector<types::Message>& messages = view_.GetMessages();
  // Goes backwards and stops at `from`: with 6 messages and `from` 4 it looks at 5, then 4. If
  // `from` is at or past the end nothing is looked at and the result is false.
  for (size_t i = messages.size(); i-- > from;) {
    if (messages[i].role == types::kRoleAssistant) {
      messages[i].usage_input = input;
      messages[i].usage_output = output;
      return true;
    }
  }
  return false;
}

std::vector<ViewChange> BaseAgent::StubViewImages() {
  std::lock_guard lock(mu_);
  std::vector<ViewChange> changes;
  std::vector<types::Message>& messages = view_.GetMessages();
  for (size_t i = 0; i < messages.size(); ++i) {
    attach::Stubbed stubbed = attach::StubViewed(messages[i].content);
    if (!stubbed.changed) continue;
    // Recorded before the next line overwrites the content, so each change carries both the old
    // and the new text.
    changes.push_back({i, messages[i].role, messages[i].content, stubbed.text, messages[i].db_seq});
    messages[i].content = std::move(stubbed.text);
  }
  return changes;
}

bool BaseAgent::SetViewDBSeq(size_t index, const std::string& content, int64_t db_seq) {
  std::lock_guard lock(mu_);
  std::vector<types::Message>& messages = view_.GetMessages();
  // The view may have changed since the caller took the index, so the content must match too;
  // otherwise the number could land on another message.
  if (index >= messages.size() || messages[index].content != content) return false;
  messages[index].db_seq = db_seq;
  return true;
}

void BaseAgent::SetTaskTitle(std::string title) {
  {
    std::lock_guard lock(mu_);
    title_ = std::move(title);
  }
  // The engine agent reads its title on the turn's thread without a lock, so
  // it is handed over only while no turn runs; a turn hands it over itself.
  {
    std::unique_lock run(run_mu_, std::try_to_lock);
    if (!run.owns_lock()) return;
    Inner()->SetTaskTitle(Title());
  }
  DrainPendingPrompt();
}

std::string BaseAgent::Title() const {
  std::lock_guard lock(mu_);
  return title_;
}

base::Status BaseAgent::Close() {
  std::shared_ptr<memory::Worker> worker;
  {
    std::lock_guard lock(mu_);
    // Moving the worker out makes a second Close, such as the destructor's, find nothing to stop,
    // and SubmitLastTurn do nothing from then on.
    worker = std::move(memory_worker_);
    memory_worker_.reset();
  }
  // Outside the lock: Stop waits until the queue is worked off.
  if (worker) worker->Stop();
  return base::Ok();
}

int64_t BaseAgent::SubmitLastTurn(int64_t last_index) {
  std::shared_ptr<memory::Worker> worker;
  {
    std::lock_guard lock(mu_);
    worker = memory_worker_;
  }
  if (!worker) return last_index;
  memory::TurnInput turn =
      BuildLastTurnInput(FromOrvaneMessages(Inner()->GetConversation().Snapshot()), session_id_);
  // Skips a turn that lacks either side or was already handed over. With `last_index` 8 and a last
  // turn numbered 10 the turn is submitted and 10 returned; calling again with 10 submits nothing.
  if (turn.user_text.empty() || turn.assistant_text.empty() || turn.message_id <= last_index) {
    return last_index;
  }
  // Read before the turn is moved into the worker's queue.
  int64_t id = turn.message_id;
  // A full queue drops the exchange; it still counts as handed over.
  (void)worker->Submit(std::move(turn));
  return id;
}

}  // namespace desktop::agent
