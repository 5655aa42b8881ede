// A minimal hub for the shell until the real one is bound: it answers the
// settings calls of ConfigService over the settings file and fails every
// other method with "not available in this build", so that the page starts
// and shows its sign-in screen.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_STAND_IN_HUB_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_STAND_IN_HUB_H_

#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/services/app/shell/hub.h"

namespace desktop::services::shell {

class StandInHub : public Dispatcher, public HubHooks {
 public:
  explicit StandInHub(config::Environment env = config::Environment::System())
      : env_(std::move(env)) {}

  base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                     std::string_view args_json) override;

  void SetApp(base::window::Application*, base::window::EventEmitter*) override {}
  void AttachNotifier(base::window::Notifications*, base::window::Application*,
                      std::shared_ptr<base::window::Window>) override {}
  void ExplainTrayResidency() override {}
  void NoteUserPresent() override {}
  void OpenStudyCoach() override {}
  bool AutostartEnabled() override { return false; }
  base::Status SetAutostart(bool) override;
  void Shutdown() override {}

 private:
  config::Environment env_;
};

}  // namespace desktop::services::shell

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_STAND_IN_HUB_H_
