// The hub as the desktop shell sees it: every bound service of the program
// behind one dispatcher, and the hooks the shell calls when it builds the
// window, when the tray is used and when the program quits.
//
// One Hub lives for the whole process. Its services are built in the
// constructor; the window layer's application and event emitter arrive later
// through SetApp, and until then events are dropped.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_HUB_HUB_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_HUB_HUB_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/window/autostart.h"
#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/services/account/discovery_service.h"
#include "clients/agent/desktop/services/account/role_service.h"
#include "clients/agent/desktop/services/account/tool_registration.h"
#include "clients/agent/desktop/services/app/autostart_service.h"
#include "clients/agent/desktop/services/app/release_history.h"
#include "clients/agent/desktop/services/app/shell/hub.h"
#include "clients/agent/desktop/services/app/translator.h"
#include "clients/agent/desktop/services/app/update/updater.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/chat/chat_history_service.h"
#include "clients/agent/desktop/services/knowledge/knowledge_base_calls.h"
#include "clients/agent/desktop/services/knowledge/memory_maintenance.h"
#include "clients/agent/desktop/services/knowledge/notes_calls.h"
#include "clients/agent/desktop/services/settings/config_service.h"
#include "clients/agent/desktop/services/settings/language_settings.h"
#include "clients/agent/desktop/services/settings/llm_settings.h"
#include "clients/agent/desktop/services/settings/model_bootstrap.h"
#include "clients/agent/desktop/services/study/notifier.h"
#include "clients/agent/desktop/services/study/study_coach.h"
#include "clients/agent/desktop/services/study/study_tasks.h"

namespace desktop::services::hub {

class WindowEvents;

struct HubOptions {
  AgentServiceOptions agents;
  // The account server's client (tests point it at a loopback server).
  auth::ClientOptions auth;
  // The host hooks (emit, quit) are filled in by SetApp.
  update::Options update;
  config::Environment env = config::Environment::System();
  // The icon written beside an application-menu entry.
  std::string icon_png;
};

class Hub final : public shell::Dispatcher, public shell::HubHooks {
 public:
  explicit Hub(HubOptions options = {});
  ~Hub() override;
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                     std::string_view args_json) override;

  void SetApp(base::window::Application* app, base::window::EventEmitter* events) override;
  void AttachNotifier(base::window::Notifications* notifications, base::window::Application* app,
                      std::shared_ptr<base::window::Window> window) override;
  void ExplainTrayResidency() override;
  void NoteUserPresent() override;
  void OpenStudyCoach() override;
  bool AutostartEnabled() override;
  base::Status SetAutostart(bool enabled) override;
  void Shutdown() override;

  AgentService& agents() { return *agents_; }
  RoleService& roles() { return *roles_; }
  ModelBootstrap& bootstrap() { return *bootstrap_; }
  StudyCoach& coach() { return *coach_; }
  services::Dispatcher& dispatcher() { return dispatcher_; }

 private:
  void RegisterUpdateCalls();
  void RegisterAppMenuCalls();

  HubOptions options_;
  std::unique_ptr<AgentService> agents_;
  ChatHistoryService history_;
  ConfigService config_;
  DiscoveryService discovery_;
  // The services below are destroyed before the hub's sessions, in reverse
  // order: the role refresh and the coach run inside turns and threads of
  // their own, and the notes context is read by every prompt rebuild.
  std::unique_ptr<ToolRegistration> tools_;
  std::unique_ptr<ModelBootstrap> bootstrap_;
  std::unique_ptr<LLMSettings> llm_;
  std::unique_ptr<LanguageSettings> language_;
  std::unique_ptr<Translator> translator_;
  std::unique_ptr<MemoryMaintenance> memory_;
  std::unique_ptr<KnowledgeBaseCalls> knowledge_;
  std::unique_ptr<NotesCalls> notes_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<base::window::Autostart> autostart_manager_;
  std::unique_ptr<AutostartService> autostart_;
  std::unique_ptr<StudyCoach> coach_;
  std::unique_ptr<StudyTasks> tasks_;
  std::unique_ptr<RoleService> roles_;
  std::unique_ptr<update::Updater> updater_;
  services::Dispatcher dispatcher_;
  // Set once by SetApp; read by the updater's hooks on any thread.
  std::atomic<base::window::Application*> app_{nullptr};
  std::atomic<base::window::EventEmitter*> events_{nullptr};
  std::vector<std::unique_ptr<WindowEvents>> window_events_;  // one per SetApp
  // Opens the history file while the window starts (the first SetApp);
  // joined by Shutdown and the destructor.
  std::thread history_opener_;
};

}  // namespace desktop::services::hub

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_HUB_HUB_H_
