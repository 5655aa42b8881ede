#include "clients/agent/desktop/services/chat/agent_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/fs/io.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "base/log/log.h"
#include "base/text/base64.h"
#include "base/text/quote.h"
#include "base/text/rfc3339.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/paths/file_ops.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/internal/tools/platform/secret_args.h"
#include "clients/agent/desktop/pkg/uid/uid.h"
#include "clients/agent/desktop/services/chat/emit_callback.h"
#include "engine/tools/file/content_sniff.h"

namespace desktop::services {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

template <typename T>
T Read(std::mutex& mu, const T& field) {
  std::lock_guard lock(mu);
  return field;
}

bool Inlinable(const std::string& type) {
  return type.starts_with("text/") || type.starts_with("application/xml") ||
         type.starts_with("application/json") || type.starts_with("application/javascript");
}

// Whether Windows takes `stem` (a name up to its first dot) for a device:
// "con.txt" opens the console there and "nul.pdf" swallows what is written.
// Blanks before the dot do not keep it from being one.
bool IsDeviceName(std::string_view stem) {
  stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base::text::EqualFold(stem, device)) return true;
  if (stem.size() < 4) return false;
  std::string_view prefix = stem.substr(0, 3);
  if (!base::text::EqualFold(prefix, "COM") && !base::text::EqualFold(prefix, "LPT")) return false;
  std::string_view digit = stem.substr(3);
  // The digits 0 to 9 and the superscripts one, two and three.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" ||
         digit == "\u00b2" || digit == "\u00b3";
}

}  // namespace

base::json::Value ToJson(const ContextUsage& usage) {
  return Value::MakeObject({{"usedTokens", usage.used_tokens},
                            {"maxTokens", usage.max_tokens},
                            {"actual", usage.actual}});
}

base::Result<AttachmentInput> AttachmentInputFromJson(const base::json::Value& value) {
  if (!value.is_object()) return base::Fail("attachment is not an object");
  AttachmentInput in;
  const auto& o = value.AsObject();
  auto text = [&](const char* key, std::string& out) {
    if (const Value* v = o.Find(key); v != nullptr && v->is_string()) out = v->AsString();
  };
  text("name", in.name);
  text("mime", in.mime);
  text("path", in.path);
  text("data", in.data);
  if (const Value* v = o.Find("size"); v != nullptr && v->is_number())
    in.size = v->GetInt64().value_or(0);
  return in;
}

std::string CutTitle(std::string_view text) {
  if (text.size() <= kTitleMaxBytes) return std::string(text);
  // Cut at a character boundary, so the title stays valid UTF-8.
  return std::string(base::text::TruncateToBytes(text, kTitleMaxBytes)) + "...";
}

std::string ClipFollowupQuote(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  if (base::text::RuneCount(trimmed) <= kFollowupQuoteMaxRunes) return std::string(trimmed);
  std::string_view head = base::text::TruncateToRunes(trimmed, kFollowupQuoteMaxRunes);
  return std::string(base::text::TrimSpace(head)) + " \u2026";
}

std::string SanitizeName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  std::string out;
  for (char c : s) {
    if (std::string_view("[]:/\\<>*?\"|").find(c) != std::string_view::npos) continue;
    // Windows stores no control characters in a name.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    out.push_back(c);
  }
  out = std::string(base::text::TrimSpace(out));
  // Windows drops a name's trailing dots and blanks, so the marker would name
  // a file that is not there; "." and ".." end up empty here.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
    out.pop_back();
    out = std::string(base::text::TrimSpace(out));
  }
  if (out.empty()) return "attachment";
  if (IsDeviceName(out.substr(0, out.find('.'))))
    out.insert(std::min(out.find('.'), out.size()), "_");
  return out;
}

std::string ComposeUserContent(const std::string& text,
                               const std::vector<StagedAttachment>& staged) {
  if (staged.empty()) return text;
  std::string out = text + "\n";
  for (const StagedAttachment& a : staged) {
    out += "\n";
    if (a.kind == "image") {
      out += "[image: " + a.path + "]";
      continue;
    }
    out += "[file: " + a.path + "]";
    if (!a.inline_text.empty()) out += "\n[inline: begin]\n" + a.inline_text + "\n[inline: end]";
  }
  return out;
}

AgentService::AgentService(AgentServiceOptions options)
    : options_(std::move(options)),
      registry_(options_.registry ? options_.registry : std::make_shared<tools::Registry>()),
      scheduler_(options_.scheduler ? options_.scheduler : Scheduler::Shared()) {}

AgentService::~AgentService() {
  std::vector<std::thread> closers;
  {
    std::lock_guard lock(closers_mu_);
    closers = std::move(closers_);
  }
  for (auto& t : closers) t.join();
}

base::Result<fs::path> AgentService::DataDir() const {
  if (options_.data_dir) return options_.data_dir();
  return paths::DataDir();
}

// ---- Host-side setters -----------------------------------------------------

void AgentService::SetApp(std::shared_ptr<Application> app) {
  std::shared_ptr<EventEmitter> events = app ? app->Events() : nullptr;
  std::lock_guard lock(fields_mu_);
  app_ = std::move(app);
  events_ = std::move(events);
}
void AgentService::SetEmitter(std::shared_ptr<EventEmitter> emitter) {
  std::lock_guard lock(fields_mu_);
  events_ = std::move(emitter);
}
void AgentService::SetProviderFactory(ProviderBundleFactory factory) {
  std::lock_guard lock(fields_mu_);
  new_provider_bundle_ = std::move(factory);
}
void AgentService::RaiseProviderGen() { provider_gen_.fetch_add(1); }
void AgentService::SetMemoryEngine(std::shared_ptr<memory::Engine> engine) {
  std::lock_guard lock(fields_mu_);
  mem_engine_ = std::move(engine);
}
void AgentService::SetCustomRules(std::string rules) {
  std::lock_guard lock(fields_mu_);
  custom_rules_ = std::move(rules);
}
void AgentService::SetLang(std::string lang) {
  std::lock_guard lock(fields_mu_);
  lang_ = std::move(lang);
}
std::string AgentService::CustomRules() const { return Read(fields_mu_, custom_rules_); }
std::string AgentService::Lang() const { return Read(fields_mu_, lang_); }
ProviderBundleFactory AgentService::ProviderFactory() const {
  return Read(fields_mu_, new_provider_bundle_);
}
void AgentService::SetNotesContext(agent::NotesContextFunc notes_context) {
  std::lock_guard lock(fields_mu_);
  notes_context_ = std::move(notes_context);
}
void AgentService::SetRole(std::string role) {
  std::unique_lock lock(role_mu_);
  role_ = std::move(role);
}
void AgentService::SetContextWindow(int64_t window) { llm_context_window_.store(window); }
void AgentService::SetAfterRunHook(std::function<void()> hook) {
  std::lock_guard lock(fields_mu_);
  after_run_ = std::move(hook);
}
void AgentService::SetBackendCredentials(std::string server_url, std::string token) {
  std::lock_guard lock(fields_mu_);
  backend_server_url_ = std::move(server_url);
  backend_auth_token_ = std::move(token);
  ++credentials_epoch_;
}
BackendCredentials AgentService::Credentials() const {
  std::lock_guard lock(fields_mu_);
  return {backend_server_url_, backend_auth_token_, credentials_epoch_};
}

bool AgentService::HasApp() const {
  std::lock_guard lock(fields_mu_);
  return app_ != nullptr;
}

role::Role AgentService::CurrentRole() const {
  std::shared_lock lock(role_mu_);
  if (role_.empty()) return role::kStudent;
  return role::Normalize(role_);
}

void AgentService::SetDisabledSets(std::vector<std::string> tools,
                                   std::vector<std::string> skills) {
  std::unique_lock lock(disabled_mu_);
  disabled_tools_ = std::move(tools);
  disabled_skills_ = std::move(skills);
}

std::pair<std::vector<std::string>, std::vector<std::string>> AgentService::DisabledSnapshot()
    const {
  std::shared_lock lock(disabled_mu_);
  return {disabled_tools_, disabled_skills_};
}

// ---- Events ----------------------------------------------------------------

void AgentService::Emit(const std::string& name, base::json::Value payload) {
  std::shared_ptr<EventEmitter> events = Read(fields_mu_, events_);
  if (events) events->Emit(name, payload);
}

void AgentService::EmitContextFor(const std::string& session_id) {
  ContextUsage usage = ContextUsageFor(session_id);
  Emit("agent:context", Value::MakeObject({{"sessionId", session_id},
                                           {"usedTokens", usage.used_tokens},
                                           {"maxTokens", usage.max_tokens},
                                           {"actual", usage.actual}}));
}

ContextUsage AgentService::ContextUsageFor(const std::string& session_id) {
  int64_t window = llm_context_window_.load();
  if (window <= 0) window = kDefaultContextWindow;
  if (session_id.empty()) return {0, window, false};
  if (auto agent = AgentFor(session_id)) {
    window = agent->ContextWindow();
    if (window <= 0) window = kDefaultContextWindow;
  }
  auto store = MainTranscript();
  if (!store.has_value()) return {0, window, false};
  engine::transcript::ContextFigure figure = (*store)->ContextUsage(session_id);
  return {figure.tokens, window, figure.actual};
}

// ---- Transcript and history log --------------------------------------------

base::Result<engine::transcript::Store*> AgentService::MainTranscript() {
  std::lock_guard lock(transcript_mu_);
  if (transcript_) return transcript_.get();
  ASSIGN_OR_RETURN(fs::path dir, DataDir());
  ASSIGN_OR_RETURN(transcript_,
                   engine::transcript::Store::Open(dir / "history.db", options_.store_options));
  return transcript_.get();
}

engine::transcript::Store* AgentService::MustMainTranscript() {
  auto store = MainTranscript();
  if (!store.has_value()) {
    base::log::Infof("transcript store unavailable: {}", store.error().message());
    return nullptr;
  }
  return *store;
}

void AgentService::HistoryLogf(const std::string& line) {
  std::lock_guard lock(log_mu_);
  if (!log_file_.valid()) {
    auto dir = DataDir();
    fs::path base = dir.has_value() ? *dir : fs::path("zendro-agent");
    std::error_code ec;
    fs::create_directories(base / "logs", ec);  // a failure shows at the open below
    auto file = base::fs::OpenForWriting(base / "logs" / "history.log",
                                         {.how = base::fs::CreateMode::kAppend});
    if (!file.has_value()) return;
    log_file_ = std::move(*file);
  }
  std::string text =
      base::text::FormatRfc3339Local(std::chrono::system_clock::now()) + " " + line + "\n";
  (void)base::fs::WriteAll(log_file_.get(), text);  // the log is best effort
}

// ---- The agent table -------------------------------------------------------

std::shared_ptr<SessionAgent> AgentService::EntryFor(const std::string& session_id) {
  if (session_id.empty()) return nullptr;
  std::lock_guard lock(agents_mu_);
  auto it = agents_.find(session_id);
  if (it == agents_.end()) return nullptr;
  return it->second.entry;
}

std::shared_ptr<agent::BaseAgent> AgentService::AgentFor(const std::string& session_id) {
  auto entry = EntryFor(session_id);
  return entry ? entry->agent : nullptr;
}

std::shared_ptr<agent::BaseAgent> AgentService::DisplayedAgent() {
  return AgentFor(Read(fields_mu_, current_session_id_));
}

bool AgentService::SessionIsStored(const std::string& session_id) {
  auto entry = EntryFor(session_id);
  return entry && !entry->ephemeral;
}

void AgentService::HotApply(SessionAgent& entry, const std::string& session_id) {
  std::lock_guard lock(entry.mu);
  agent::BaseAgent& a = *entry.agent;
  role::Role role = CurrentRole();
  if (!(role == a.Role()) && !a.IsRunning()) {
    if (auto s = a.SetRole(role); !s.has_value())
      base::log::Infof("session {}: role apply failed: {}", session_id, s.error().message());
  }
  int64_t gen = provider_gen_.load();
  ProviderBundleFactory factory = Read(fields_mu_, new_provider_bundle_);
  if (entry.provider_gen == gen || !factory || a.IsRunning()) return;
  auto bundle = factory(a.GetImageGrants());
  if (!bundle.has_value()) {
    base::log::Infof("session {}: provider rebuild failed: {}", session_id,
                     bundle.error().message());
    return;
  }
  if (auto s = a.SetProvider(bundle->provider); !s.has_value()) {
    base::log::Infof("session {}: provider swap failed: {}", session_id, s.error().message());
    return;
  }
  entry.state = bundle->state;
  entry.provider_gen = gen;
}

base::Result<std::shared_ptr<SessionAgent>> AgentService::CreateEntry(
    const std::string& session_id) {
  ProviderBundleFactory factory;
  agent::AgentOptions options;
  {
    std::lock_guard lock(fields_mu_);
    factory = new_provider_bundle_;
    options.memory_engine = mem_engine_;
    options.custom_rules = custom_rules_;
    options.lang = lang_;
    options.notes_context = notes_context_;
  }
  if (!factory) return base::Fail("agent not initialized");
  int64_t gen = provider_gen_.load();
  ASSIGN_OR_RETURN(ProviderBundle bundle, factory(nullptr));
  options.provider = bundle.provider;
  options.registry = registry_;
  if (options_.skill_roots) options.skill_roots = options_.skill_roots();
  options.context_window = bundle.window;
  options.role = CurrentRole();
  options.disabled = [this] { return DisabledSnapshot(); };
  options.image_grants = bundle.image_grants;
  ASSIGN_OR_RETURN(auto built, agent::BaseAgent::New(std::move(options)), "create session agent");
  std::shared_ptr<agent::BaseAgent> a = std::move(built);

  auto store = MainTranscript();
  if (!store.has_value()) {
    base::log::Infof("session {}: transcript open failed: {}", session_id, store.error().message());
  } else if (auto loaded = (*store)->LoadWithSeqs(session_id); !loaded.has_value()) {
    base::log::Infof("session {}: history load failed: {}", session_id, loaded.error().message());
  } else {
    a->SetSessionView(agent::FromOrvaneMessages(loaded->messages));
  }
  a->SetOnAddMessage([this, session_id](types::Message m) {
    auto* s = MustMainTranscript();
    if (s == nullptr) return;
    // Passwords the model passed to a tool are not kept in the history.
    for (types::ToolCall& call : m.tool_calls) call.input = tools::MaskSecretArguments(call.input);
    const bool users = m.role == types::kRoleUser;
    if (auto pushed = s->Push(session_id, agent::ToOrvaneMessages({m})); !pushed.has_value()) {
      base::log::Infof("persist message: {}", pushed.error().message());
      return;
    }
    // The user saw their message as sent: it is on disk before the model is
    // asked, so a crash or kill mid-answer cannot take it.
    if (!users) return;
    if (auto flushed = s->Flush(); !flushed.has_value())
      base::log::Infof("persist user message: {}", flushed.error().message());
  });
  auto entry = std::make_shared<SessionAgent>();
  entry->agent = std::move(a);
  entry->state = bundle.state;
  entry->provider_gen = gen;
  return entry;
}

base::Result<std::shared_ptr<agent::BaseAgent>> AgentService::EnsureAgent(
    const std::string& session_id) {
  if (session_id.empty()) return base::Fail("no active session");
  std::shared_ptr<std::promise<base::Result<std::shared_ptr<SessionAgent>>>> promise;
  std::shared_future<base::Result<std::shared_ptr<SessionAgent>>> pending;
  std::shared_ptr<SessionAgent> existing;
  uint64_t gen = 0;
  {
    std::lock_guard lock(agents_mu_);
    Slot& slot = agents_[session_id];
    if (slot.entry) {
      existing = slot.entry;
    } else if (slot.pending.valid()) {
      pending = slot.pending;
    } else {
      promise = std::make_shared<std::promise<base::Result<std::shared_ptr<SessionAgent>>>>();
      slot.pending = promise->get_future().share();
      gen = table_gen_;
    }
  }
  if (existing) {
    HotApply(*existing, session_id);
    return existing->agent;
  }
  if (!promise) {
    auto result = pending.get();
    if (!result.has_value()) return base::Fail(result.error());
    return (*result)->agent;
  }
  auto created = CreateEntry(session_id);
  {
    std::lock_guard lock(agents_mu_);
    // A table swapped by closeAllAgents meanwhile no longer holds the slot.
    if (table_gen_ == gen) {
      if (created.has_value()) {
        agents_[session_id] = Slot{.entry = *created, .pending = {}};
      } else {
        agents_.erase(session_id);
      }
    }
  }
  promise->set_value(created);
  if (!created.has_value()) return base::Fail(created.error());
  return (*created)->agent;
}

std::vector<std::shared_ptr<agent::BaseAgent>> AgentService::Agents() {
  std::lock_guard lock(agents_mu_);
  std::vector<std::shared_ptr<agent::BaseAgent>> out;
  for (const auto& [id, slot] : agents_)
    if (slot.entry) out.push_back(slot.entry->agent);
  return out;
}

void AgentService::CloseAllAgents() {
  std::map<std::string, Slot> old;
  {
    std::lock_guard lock(agents_mu_);
    old.swap(agents_);
    ++table_gen_;
  }
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    size_t left = 0;
  };
  auto done = std::make_shared<Done>();
  std::vector<std::shared_ptr<agent::BaseAgent>> agents;
  for (auto& [id, slot] : old)
    if (slot.entry) agents.push_back(slot.entry->agent);
  done->left = agents.size();
  {
    std::lock_guard lock(closers_mu_);
    for (auto& a : agents) {
      closers_.emplace_back([a, done] {
        if (auto s = a->Close(); !s.has_value())
          base::log::Infof("memory worker stop: {}", s.error().message());
        std::lock_guard l(done->mu);
        if (--done->left == 0) done->cv.notify_all();
      });
    }
  }
  std::unique_lock lock(done->mu);
  done->cv.wait_for(lock, options_.close_wait, [&] { return done->left == 0; });
}

// ---- Session-level bound methods -------------------------------------------

void AgentService::Abort() {
  if (auto a = DisplayedAgent()) a->Abort();
}

bool AgentService::AbortSession(const std::string& session_id) {
  if (session_id.empty()) return false;
  auto a = AgentFor(session_id);
  bool running = a && a->IsRunning();
  bool claimed = false;
  {
    std::lock_guard lock(runs_mu_);
    auto [first, last] = runs_.equal_range(session_id);
    for (auto it = first; it != last; ++it) claimed = claimed || !it->second.ended;
  }
  if (!running && !claimed) return false;
  // A send whose run has not begun yet is stopped by its callback as soon as
  // the run is under way, once the user's message is stored (the run's
  // cancellation below tells it).
  if (a) {
    a->MarkUserAborted();
    a->Abort();
  }
  CancelRun(session_id);
  return true;
}

bool AgentService::IsRunning() {
  auto a = DisplayedAgent();
  return a && a->IsRunning();
}

std::vector<std::string> AgentService::RunningSessionIDs() {
  std::vector<std::string> ids;
  std::lock_guard lock(agents_mu_);
  for (const auto& [id, slot] : agents_)
    if (slot.entry && !slot.entry->ephemeral && slot.entry->agent->IsRunning()) ids.push_back(id);
  return ids;  // the table is ordered byte-wise
}

base::Status AgentService::NewTask(std::string title) {
  {
    std::lock_guard lock(fields_mu_);
    if (!new_provider_bundle_) return base::Fail("agent not initialized");
    current_session_id_.clear();
    pending_task_title_ = std::move(title);
  }
  EmitContextFor("");
  return {};
}

base::Status AgentService::ContinueSession(const std::string& session_id) {
  ASSIGN_OR_RETURN(auto a, EnsureAgent(session_id));
  {
    std::lock_guard lock(fields_mu_);
    current_session_id_ = session_id;
  }
  if (auto store = MainTranscript(); store.has_value()) {
    if (auto meta = (*store)->LoadMeta(session_id); meta.has_value() && !meta->title.empty())
      a->SetTaskTitle(meta->title);
  }
  EmitContextFor(session_id);
  return {};
}

std::string AgentService::GetCurrentSessionID() const {
  std::lock_guard lock(fields_mu_);
  return current_session_id_;
}

std::vector<types::Message> AgentService::GetConversation() {
  auto a = DisplayedAgent();
  return a ? a->ViewSnapshot() : std::vector<types::Message>{};
}

ContextUsage AgentService::GetContextUsage() { return ContextUsageFor(GetCurrentSessionID()); }

// ---- Runs and their cancellation -------------------------------------------

std::pair<base::Context, base::CancelFunc> AgentService::BeginRun(const std::string& session_id) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::lock_guard lock(runs_mu_);
  runs_.emplace(session_id, RunRecord{.cancel = cancel});
  return {ctx, cancel};
}

base::Result<std::pair<base::Context, base::CancelFunc>> AgentService::ClaimRun(
    const std::string& session_id) {
  std::unique_lock lock(runs_mu_);
  while (true) {
    auto [first, last] = runs_.equal_range(session_id);
    if (first == last) break;
    for (auto it = first; it != last; ++it)
      if (!it->second.ended) return base::Fail("agent is already running");
    runs_cv_.wait(lock);
  }
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  runs_.emplace(session_id, RunRecord{.cancel = cancel});
  return std::make_pair(ctx, cancel);
}

void AgentService::MarkRunEnded(const std::string& session_id) {
  std::lock_guard lock(runs_mu_);
  auto [first, last] = runs_.equal_range(session_id);
  for (auto it = first; it != last; ++it) it->second.ended = true;
}

void AgentService::EndRun(const std::string& session_id) {
  {
    std::lock_guard lock(runs_mu_);
    auto [first, last] = runs_.equal_range(session_id);
    for (auto it = first; it != last; ++it) it->second.cancel();
    runs_.erase(first, last);
  }
  runs_cv_.notify_all();
}

bool AgentService::CancelRun(const std::string& session_id) {
  std::lock_guard lock(runs_mu_);
  auto [first, last] = runs_.equal_range(session_id);
  for (auto it = first; it != last; ++it) it->second.cancel();
  return first != last;
}

// ---- Chat turn -------------------------------------------------------------

std::string AgentService::EnsureSession(const std::string& title) {
  // The id must exist before the store opens, so a broken store still gets
  // one; a store-less session id is made like the store's own.
  auto store = MainTranscript();
  engine::transcript::SessionMeta meta;
  if (store.has_value()) {
    meta = (*store)->NewSession(CutTitle(title));
  } else {
    meta.id = uid::New("sess_");
    meta.title = CutTitle(title);
  }
  {
    std::lock_guard lock(fields_mu_);
    current_session_id_ = meta.id;
  }
  if (!store.has_value()) {
    base::log::Infof("ensureSession: transcript store: {}", store.error().message());
    return meta.id;
  }
  if (auto created = (*store)->Create(meta); !created.has_value())
    base::log::Infof("Failed to save new session: {}", created.error().message());
  return meta.id;
}

base::Result<std::vector<StagedAttachment>> AgentService::StageAttachments(
    const std::vector<AttachmentInput>& inputs) {
  std::vector<StagedAttachment> staged;
  if (inputs.empty()) return staged;
  ASSIGN_OR_RETURN(fs::path data, DataDir());
  fs::path folder = data / kAttachmentsFolderName / uid::New("batch-");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::Fail(base::Error::Wrap("create staging dir", base::Error(ec.message())));
  fs::permissions(folder, fs::perms(0755), ec);
  int position = 0;
  for (const AttachmentInput& in : inputs) {
    ++position;
    std::string name;
    std::string bytes;  // the whole content, for data URIs, images and inlined files
    std::string head;   // the first bytes, for sniffing
    bool from_path = !in.path.empty();
    int64_t size = 0;
    const fs::path source = base::fs::PathFromUtf8(in.path);
    if (from_path) {
      name = in.name.empty() ? base::fs::Utf8FromPath(source.filename()) : in.name;
      std::ifstream file(source, std::ios::binary);
      auto read_fail = [&](std::string why) {
        return base::Fail(
            base::Error::Wrap(fmt::format("read attachment {}", base::text::Quote(in.name)),
                              base::Error(std::move(why))));
      };
      if (!file) return read_fail(std::strerror(errno));
      size = static_cast<int64_t>(fs::file_size(source, ec));
      if (ec) return read_fail(ec.message());
      head.resize(engine::tools::kSniffLength);
      file.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<size_t>(file.gcount()));
    } else {
      if (!in.data.starts_with("data:"))
        return base::Fail(
            fmt::format("attachment {} has neither a path nor data", base::text::Quote(in.name)));
      auto comma = in.data.find(',');
      if (comma == std::string::npos)
        return base::Fail(
            fmt::format("attachment {}: malformed data URI", base::text::Quote(in.name)));
      std::string payload;
      for (char c : std::string_view(in.data).substr(comma + 1))
        if (!std::isspace(static_cast<unsigned char>(c))) payload.push_back(c);
      ASSIGN_OR_RETURN(auto decoded, base::text::DecodeBase64(payload),
                       fmt::format("attachment {}: decode base64", base::text::Quote(in.name)));
      bytes = std::move(decoded);
      name = in.name;
      size = static_cast<int64_t>(bytes.size());
      head = bytes.substr(0, engine::tools::kSniffLength);
    }
    std::string type = engine::tools::SniffContentType(head);
    StagedAttachment out;
    out.kind = type.starts_with("image/") ? "image" : "file";
    if (out.kind == "image" && size > kImageStagingCap)
      return base::Fail(fmt::format("image {} exceeds the {}MB staging cap",
                                    base::text::Quote(in.name), kImageStagingCap >> 20));
    std::string file_name = SanitizeName(name);
    if (fs::exists(folder / base::fs::PathFromUtf8(file_name), ec))
      file_name = fmt::format("{}-{}", position, file_name);
    fs::path target = folder / base::fs::PathFromUtf8(file_name);
    auto stage_fail = [&](std::string why) {
      return base::Fail(
          base::Error::Wrap(fmt::format("stage attachment {}", base::text::Quote(name)),
                            base::Error(std::move(why))));
    };
    bool inline_it = out.kind == "file" && size <= kInlineFileCap && Inlinable(type);
    if (from_path && (out.kind == "image" || inline_it)) {
      std::ifstream file(source, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    if (from_path && bytes.empty() && size > 0) {
      // Large files are copied without being held in memory.
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return stage_fail(ec.message());
      fs::permissions(target, fs::perms(0600), ec);
    } else {
      std::ofstream file(target, std::ios::binary | std::ios::trunc);
      if (!file) return stage_fail(std::strerror(errno));
      fs::permissions(target, fs::perms(0600), ec);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!file) return stage_fail("write failed");
    }
    out.name = file_name;
    out.path = base::fs::Utf8FromPath(target);
    if (inline_it) out.inline_text = bytes;
    staged.push_back(std::move(out));
  }
  return staged;
}

void AgentService::PersistRunFailure(const std::string& session_id, const base::Error& error) {
  if (session_id.empty()) return;
  auto* store = MustMainTranscript();
  if (store == nullptr) return;
  engine::types::Message row;
  row.role = engine::types::kRoleAssistant;
  row.content = std::string(kRunFailurePrefix) + error.message();
  if (auto pushed = store->Push(session_id, {row}); !pushed.has_value())
    base::log::Infof("persist run failure: {}", pushed.error().message());
}

SendResult AgentService::SendMessageInternal(std::string session_id, const std::string& text,
                                             const std::vector<AttachmentInput>& attachments) {
  auto staged = StageAttachments(attachments);
  if (!staged.has_value()) return {{}, base::Fail(staged.error())};
  std::string content = ComposeUserContent(text, *staged);
  std::string title = text;
  if (base::text::TrimSpace(text).empty() && !staged->empty()) title = staged->front().name;
  if (!session_id.empty()) {
    std::lock_guard lock(fields_mu_);
    current_session_id_ = session_id;
  } else {
    session_id = EnsureSession(title);
  }
  // Claimed before the agent is made, so that a stop from this moment on
  // reaches the run.
  auto claimed = ClaimRun(session_id);
  if (!claimed.has_value()) return {{}, base::Fail(claimed.error())};
  auto ensured = EnsureAgent(session_id);
  if (!ensured.has_value()) {
    EndRun(session_id);
    return {{}, base::Fail(ensured.error())};
  }
  std::shared_ptr<agent::BaseAgent> a = *ensured;
  if (a->IsRunning()) {
    EndRun(session_id);
    return {{}, base::Fail("agent is already running")};
  }
  std::string pending;
  {
    std::lock_guard lock(fields_mu_);
    pending = std::exchange(pending_task_title_, "");
  }
  if (!pending.empty()) a->SetTaskTitle(pending);
  base::Status run;
  {
    EmitCallback callback(this, session_id, a, false, claimed->first);
    size_t run_start = a->ViewLength();
    run = a->RunWithCallback(base::Context::Background(), content, callback);
    callback.ApplyDeferredUsage(run_start);
  }
  bool aborted = a->TakeUserAborted();
  if (!run.has_value() && !aborted) PersistRunFailure(session_id, run.error());
  // A send waiting for this run's last steps goes on from here, so its rows
  // come after the failure row.
  EndRun(session_id);
  std::function<void()> after = Read(fields_mu_, after_run_);
  if (after) after();
  return {a->ViewSnapshot(), std::move(run)};
}

SendResult AgentService::SendMessageIn(const std::string& session_id, const std::string& text) {
  return SendMessageInternal(session_id, text, {});
}
SendResult AgentService::SendMessageWithAttachmentsIn(
    const std::string& session_id, const std::string& text,
    const std::vector<AttachmentInput>& attachments) {
  return SendMessageInternal(session_id, text, attachments);
}
SendResult AgentService::SendMessage(const std::string& text) {
  return SendMessageInternal(GetCurrentSessionID(), text, {});
}
SendResult AgentService::SendMessageWithAttachments(
    const std::string& text, const std::vector<AttachmentInput>& attachments) {
  return SendMessageInternal(GetCurrentSessionID(), text, attachments);
}

base::Result<std::string> AgentService::GetAttachmentPreview(const std::string& path) {
  ASSIGN_OR_RETURN(fs::path data, DataDir());
  std::error_code ec;
  // Resolved paths, so a link inside the folder cannot lead out of it.
  fs::path root = fs::weakly_canonical(data / kAttachmentsFolderName, ec);
  if (ec) return base::Fail("preview path is outside the attachments dir");
  fs::path target = fs::weakly_canonical(base::fs::PathFromUtf8(path), ec);
  if (ec) return base::Fail("preview path is outside the attachments dir");
  if (!paths::internal::IsUnder(target, root))
    return base::Fail("preview path is outside the attachments dir");
  auto status = fs::status(target, ec);
  if (ec) return base::Fail(base::Error::Wrap("read attachment", base::Error(ec.message())));
  if (!fs::is_regular_file(status))
    return base::Fail(base::Error::Wrap("read attachment", base::Error("not a regular file")));
  auto size = fs::file_size(target, ec);
  if (!ec && size > static_cast<uintmax_t>(kPreviewCap))
    return base::Fail(base::Error::Wrap("read attachment", base::Error("file too large")));
  std::ifstream file(target, std::ios::binary);
  if (!file)
    return base::Fail(base::Error::Wrap("read attachment", base::Error(std::strerror(errno))));
  std::string bytes(std::istreambuf_iterator<char>(file), {});
  if (bytes.empty()) return base::Fail("attachment is empty");
  return "data:" + engine::tools::SniffContentType(bytes) + ";base64," +
         base::text::EncodeBase64(bytes);
}

// ---- Questions -------------------------------------------------------------

base::Result<std::string> AgentService::AskFollowupQuestionWithContext(
    const base::Context& ctx, const std::string& session_id, const std::string& question,
    bool allow_multiple, const std::vector<std::string>& options) {
  auto handoff = std::make_shared<HandOff>();
  std::string id;
  {
    std::lock_guard lock(questions_mu_);
    ++question_counter_;
    id = fmt::format("q{}", question_counter_);
    if (!session_id.empty()) id = session_id + ":" + id;
    pending_questions_[id] = handoff;
  }
  Value opts = nullptr;
  if (!options.empty()) {
    base::json::Array items;
    for (const auto& o : options) items.emplace_back(o);
    opts = Value(std::move(items));
  }
  Emit("agent:ask:question", Value::MakeObject({{"id", id},
                                                {"sessionId", session_id},
                                                {"text", question},
                                                {"options", opts},
                                                {"allow_multiple", allow_multiple}}));
  base::CancelRegistration reg = ctx.OnCancel([handoff] {
    std::lock_guard lock(handoff->mu);
    handoff->ended = true;
    handoff->cv.notify_all();
  });
  std::optional<std::string> answer;
  {
    std::unique_lock lock(handoff->mu);
    handoff->cv.wait(lock, [&] { return handoff->answer.has_value() || handoff->ended; });
    answer = handoff->answer;
  }
  {
    std::lock_guard lock(questions_mu_);
    pending_questions_.erase(id);
  }
  if (!answer) return base::Fail("question timed out");
  return *answer;
}

base::Status AgentService::AnswerQuestion(const std::string& id, const std::string& answer) {
  std::shared_ptr<HandOff> handoff;
  {
    std::lock_guard lock(questions_mu_);
    auto it = pending_questions_.find(id);
    if (it != pending_questions_.end()) handoff = it->second;
  }
  if (!handoff) return base::Fail(fmt::format("question {} not found", id));
  std::lock_guard lock(handoff->mu);
  if (!handoff->answer) handoff->answer = answer;  // the first answer wins
  handoff->cv.notify_all();
  return {};
}

base::Result<std::string> AgentService::GetQuestion(int64_t id) {
  if (id <= 0) return base::Fail("invalid question id");
  if (!options_.question_bank) return base::Fail("question bank unavailable");
  std::string url, token;
  {
    std::lock_guard lock(fields_mu_);
    url = backend_server_url_;
    token = backend_auth_token_;
  }
  return options_.question_bank->FetchQuestionFull(url, token, id);
}

base::Result<std::string> AgentService::GetQuestionDoc(int64_t id) {
  if (id <= 0) return base::Fail("invalid question id");
  if (!options_.question_bank) return base::Fail("question bank unavailable");
  std::string url, token;
  {
    std::lock_guard lock(fields_mu_);
    url = backend_server_url_;
    token = backend_auth_token_;
  }
  return options_.question_bank->FetchQuestionDoc(url, token, id);
}

// ---- Follow-up windows -----------------------------------------------------

base::Result<std::string> AgentService::FollowupStart(const std::string& quote) {
  ProviderBundleFactory factory;
  agent::AgentOptions options;
  {
    std::lock_guard lock(fields_mu_);
    factory = new_provider_bundle_;
    options.custom_rules = custom_rules_;
    options.lang = lang_;
  }
  if (!factory) return base::Fail("agent not initialized");
  int64_t gen = provider_gen_.load();
  ASSIGN_OR_RETURN(ProviderBundle bundle, factory(nullptr));
  options.provider = bundle.provider;
  options.registry = registry_;
  options.context_window = bundle.window;
  options.followup_quote = ClipFollowupQuote(quote);
  options.role = CurrentRole();
  options.disabled = [this] { return DisabledSnapshot(); };
  options.image_grants = bundle.image_grants;
  ASSIGN_OR_RETURN(auto built, agent::BaseAgent::New(std::move(options)), "create follow-up agent");
  ASSIGN_OR_RETURN(std::string uuid, base::uuid::NewV4());
  std::string id = "fu_" + uuid;
  auto entry = std::make_shared<SessionAgent>();
  entry->agent = std::move(built);
  entry->ephemeral = true;
  entry->state = bundle.state;
  entry->provider_gen = gen;
  std::lock_guard lock(agents_mu_);
  agents_[id] = Slot{.entry = entry, .pending = {}};
  return id;
}

base::Status AgentService::FollowupSend(const std::string& id, const std::string& text) {
  auto entry = EntryFor(id);
  if (!entry || !entry->ephemeral) return base::Fail("follow-up window is closed");
  HotApply(*entry, id);
  if (base::text::TrimSpace(text).empty()) return base::Fail("empty message");
  auto a = entry->agent;
  if (a->IsRunning()) return base::Fail("agent is already running");
  base::Status run;
  {
    auto [ctx, cancel] = BeginRun(id);
    EmitCallback callback(this, id, a, true, ctx);
    run = a->RunWithCallback(base::Context::Background(), text, callback);
    EndRun(id);
  }
  bool aborted = a->TakeUserAborted();
  if (!run.has_value() && !aborted)
    base::log::Infof("followup {}: run failed: {}", id, run.error().message());
  return run;
}

base::Status AgentService::FollowupClose(const std::string& id) {
  if (id.empty()) return {};
  std::shared_ptr<SessionAgent> removed;
  {
    std::lock_guard lock(agents_mu_);
    auto it = agents_.find(id);
    if (it != agents_.end() && it->second.entry && it->second.entry->ephemeral) {
      removed = it->second.entry;
      agents_.erase(it);
    }
  }
  if (!removed) return {};
  if (removed->agent->IsRunning()) {
    removed->agent->MarkUserAborted();
    removed->agent->Abort();
  }
  CancelRun(id);
  if (auto s = removed->agent->Close(); !s.has_value())
    base::log::Infof("followup {}: stop memory worker: {}", id, s.error().message());
  return {};
}

}  // namespace desktop::services
