#include "clients/agent/desktop/services/hub/hub.h"

#include <fmt/core.h>

#include <utility>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/log/log.h"
#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"
#include "clients/agent/desktop/services/app/autostart/system_autostart.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/chat/chat_calls.h"

namespace desktop::services::hub {
namespace {

using bound::Done;

using base::json::Array;
using base::json::Value;

constexpr char kAgentService[] = "AgentService";

base::Result<Value> Parsed(const std::string& json) {
  ASSIGN_OR_RETURN(Value value, base::json::Parse(json));
  return value;
}

}  // namespace

// The window layer's emitter as the hub's services see it.
class WindowEvents final : public services::Application, public services::EventEmitter {
 public:
  explicit WindowEvents(base::window::EventEmitter* events) : events_(events) {}
  std::shared_ptr<services::EventEmitter> Events() override {
    return std::shared_ptr<services::EventEmitter>(std::shared_ptr<void>(), this);
  }
  void Emit(const std::string& name, const Value& payload) override {
    // A full queue or a closed window drops the event, as for any page event.
    events_->Emit(name, base::json::Write(payload));
  }

 private:
  base::window::EventEmitter* const events_;
};

Hub::~Hub() {
  if (history_opener_.joinable()) history_opener_.join();
}

Hub::Hub(HubOptions options)
    : options_(std::move(options)),
      agents_(std::make_unique<AgentService>(options_.agents)),
      history_(agents_.get()),
      config_(ConfigServiceOptions{.env = options_.env}),
      discovery_(*agents_, DiscoveryOptions{.env = options_.env}) {
  tools_ = std::make_unique<ToolRegistration>(*agents_);
  ModelBootstrapOptions boot_options;
  boot_options.provider.data_dir = options_.agents.data_dir;
  boot_options.config_env = [this]() -> const config::Environment& { return options_.env; };
  bootstrap_ = std::make_unique<ModelBootstrap>(*agents_, *tools_, std::move(boot_options));
  llm_ = std::make_unique<LLMSettings>(ProviderBundleOptions{.data_dir = options_.agents.data_dir},
                                       [this] { return bootstrap_->BootstrapLLM(); });
  language_ = std::make_unique<LanguageSettings>(*agents_, options_.env);
  translator_ = std::make_unique<Translator>([this] { return agents_->ProviderFactory(); });
  memory_ = std::make_unique<MemoryMaintenance>([this] { return bootstrap_->MemoryEngine(); });
  knowledge_ = std::make_unique<KnowledgeBaseCalls>(
      *agents_, KnowledgeBaseHooks{.service = [this] { return bootstrap_->KnowledgeService(); }});
  notes_ = std::make_unique<NotesCalls>(*agents_, [this] { return bootstrap_->NoteService(); });
  agents_->SetNotesContext([this] { return notes_->NotesContext(); });
  notifier_ = std::make_unique<Notifier>(*agents_);
  autostart_manager_ = std::make_unique<autostart::SystemAutostart>();
  autostart_ = std::make_unique<AutostartService>(autostart_manager_.get(),
                                                  [this] { return agents_->HasApp(); });
  coach_ = std::make_unique<StudyCoach>(*agents_, *notifier_);
  tasks_ = std::make_unique<StudyTasks>(*agents_, *coach_);

  RoleServiceHooks role_hooks;
  role_hooks.sync_system_tools = [this](const std::string& url, const std::string& token) {
    tools::mcp::SyncResult synced = tools_->SyncSystemTools(url, token);
    return ToolSyncLists{std::move(synced.added), std::move(synced.removed)};
  };
  role_hooks.start_nudge_loop = [this] { coach_->StartNudgeLoop(); };
  role_hooks.stop_nudge_loop = [this] { coach_->StopNudgeLoop(); };
  role_hooks.forget_platform_client = [this] { tools_->ForgetPlatformClient(); };
  role_hooks.disconnect_external_mcp = [this] { tools_->DisconnectExternalMCP(); };
  roles_ =
      std::make_unique<RoleService>(*agents_, std::move(role_hooks),
                                    RoleServiceOptions{.env = options_.env, .auth = options_.auth});
  agents_->SetAfterRunHook(roles_->AfterRunHook());

  update::Options update_options = options_.update;
  update_options.host.emit = [this](std::string_view name, std::string_view payload) {
    base::window::EventEmitter* events = events_.load();
    return events != nullptr && events->Emit(name, payload);
  };
  update_options.host.quit = [this] {
    if (base::window::Application* app = app_.load()) app->Quit();
  };
  updater_ = std::make_unique<update::Updater>(std::move(update_options));

  RegisterAgentService(dispatcher_, *agents_);
  RegisterChatHistoryService(dispatcher_, history_);
  RegisterConfigService(dispatcher_, config_);
  RegisterDiscoveryService(dispatcher_, discovery_);
  RegisterRoleService(dispatcher_, *roles_);
  RegisterModelSettings(dispatcher_, *bootstrap_, *llm_);
  RegisterToolRegistration(dispatcher_, *tools_);
  RegisterLanguageSettings(dispatcher_, *language_);
  RegisterTranslator(dispatcher_, *translator_);
  RegisterMemoryMaintenance(dispatcher_, *memory_);
  RegisterReleaseHistory(dispatcher_);
  RegisterKnowledgeBaseCalls(dispatcher_, *knowledge_);
  RegisterNotesCalls(dispatcher_, *notes_);
  RegisterNotifier(dispatcher_, *notifier_);
  RegisterAutostartService(dispatcher_, *autostart_);
  RegisterStudyCoach(dispatcher_, *coach_);
  RegisterStudyTasks(dispatcher_, *tasks_);
  RegisterUpdateCalls();
  RegisterAppMenuCalls();
}

base::Result<std::string> Hub::Dispatch(std::string_view service, std::string_view method,
                                        std::string_view args_json) {
  return dispatcher_.Dispatch(service, method, args_json);
}

void Hub::SetApp(base::window::Application* app, base::window::EventEmitter* events) {
  if (app_.load() == nullptr && app != nullptr && !history_opener_.joinable()) {
    // The page's first listing waits for the history file to open (a year of
    // history takes tens of milliseconds); opened while the window and its
    // page start, it is ready when asked. A failure here is met again, and
    // told, at the first call that uses the file.
    history_opener_ = std::thread([this] { (void)agents_->MainTranscript(); });
  }
  app_.store(app);
  events_.store(events);
  if (events != nullptr) {
    // Kept for the hub's life: sessions hold the emitter without owning it.
    window_events_.push_back(std::make_unique<WindowEvents>(events));
    agents_->SetApp(std::shared_ptr<services::Application>(std::shared_ptr<void>(),
                                                           window_events_.back().get()));
  }
}

void Hub::AttachNotifier(base::window::Notifications* notifications, base::window::Application* app,
                         std::shared_ptr<base::window::Window> window) {
  notifier_->AttachNotifier(notifications, app, std::move(window));
}

void Hub::ExplainTrayResidency() { notifier_->ExplainTrayResidency(); }

void Hub::NoteUserPresent() { roles_->NoteUserPresent(); }

void Hub::OpenStudyCoach() { coach_->OpenStudyCoach(); }

bool Hub::AutostartEnabled() { return autostart_->GetAutostart().enabled; }

base::Status Hub::SetAutostart(bool enabled) { return autostart_->SetAutostart(enabled); }

void Hub::Shutdown() {
  if (history_opener_.joinable()) history_opener_.join();
  coach_->StopNudgeLoop();
  for (const std::string& id : agents_->RunningSessionIDs()) agents_->AbortSession(id);
  agents_->CloseAllAgents();
  // Closed, not only flushed: the process ends without destructors, and an
  // open file keeps its changes in the write-ahead file until the next start.
  // A bound call still running afterwards gets "store closed".
  if (engine::transcript::Store* store = agents_->MustMainTranscript()) {
    if (base::Status closed = store->Close(); !closed.has_value())
      base::log::Warnf("history close at quit: {}", closed.error().message());
  }
  // Before the knowledge base closes under it; what it had not finished is
  // resumed at the next start.
  bootstrap_->StopImportResume();
  bootstrap_->CloseStores();
  if (base::Status closed = vocab::CloseDefault(); !closed.has_value())
    base::log::Warnf("vocabulary store close: {}", closed.error().message());
}

void Hub::RegisterUpdateCalls() {
  update::Updater& u = *updater_;
  dispatcher_.Register(kAgentService, "CheckForUpdate", 1,
                       [&u](const Array& args) -> base::Result<Value> {
                         ASSIGN_OR_RETURN(update::UpdateInfo info,
                                          u.CheckForUpdate(args[0].is_bool() && args[0].AsBool()));
                         return info.ToJson();
                       });
  dispatcher_.Register(kAgentService, "DismissUpdate", 1,
                       [&u](const Array& args) -> base::Result<Value> {
                         ASSIGN_OR_RETURN(std::string version, bound::Text(args, 0));
                         return Done(u.DismissUpdate(version));
                       });
  dispatcher_.Register(
      kAgentService, "GetVersionInfo", 0,
      [&u](const Array&) -> base::Result<Value> { return u.GetVersionInfo().ToJson(); });
  dispatcher_.Register(kAgentService, "ApplyUpdate", 0,
                       [&u](const Array&) -> base::Result<Value> { return Done(u.ApplyUpdate()); });
  dispatcher_.Register(kAgentService, "GetLastUpdateResult", 0,
                       [&u](const Array&) -> base::Result<Value> {
                         std::optional<update::UpdateApplyResult> last = u.GetLastUpdateResult();
                         if (!last.has_value()) return Value(nullptr);
                         return last->ToJson();
                       });
}

void Hub::RegisterAppMenuCalls() {
  dispatcher_.Register(kAgentService, "AppMenuStatus", 0, [](const Array&) -> base::Result<Value> {
    return Parsed(appmenu::GetAppMenuStatus().ToJson());
  });
  dispatcher_.Register(kAgentService, "InstallToAppMenu", 0,
                       [this](const Array&) -> base::Result<Value> {
                         if (!appmenu::kSupported) return base::Fail(appmenu::kLinuxOnly);
                         ASSIGN_OR_RETURN(appmenu::MenuEnv env, appmenu::MenuEnvFromOS());
                         ASSIGN_OR_RETURN(std::filesystem::path exe, appmenu::CurrentExecutable());
                         ASSIGN_OR_RETURN(appmenu::AppMenuStatus status,
                                          appmenu::InstallToAppMenu(env, exe, options_.icon_png));
                         return Parsed(status.ToJson());
                       });
}

}  // namespace desktop::services::hub
