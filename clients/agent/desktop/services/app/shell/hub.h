// What the desktop shell needs of the hub: the bound-call dispatcher the page
// reaches, and the hooks the shell calls when it builds the window, when the
// tray is used and when the program quits. The hub implements both; until it
// lands, StandInHub (stand_in_hub.h) answers the settings calls.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_HUB_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_HUB_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/window/window.h"

namespace desktop::services::shell {

// Runs one bound method by name: `service` is the short service name
// ("AgentService"), `args_json` a JSON array of the positional arguments. The
// result is JSON text; an error's message is what the page sees. Called on a
// thread of its own per call and may block for the whole method.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                             std::string_view args_json) = 0;
};

class HubHooks {
 public:
  virtual ~HubHooks() = default;
  // The application and its event emitter, right after the application exists.
  virtual void SetApp(base::window::Application* app, base::window::EventEmitter* events) = 0;
  // Each time the shell builds a main window.
  virtual void AttachNotifier(base::window::Notifications* notifications,
                              base::window::Application* app,
                              std::shared_ptr<base::window::Window> window) = 0;
  // Closing the window hid it into the tray: tell the user once, ever.
  virtual void ExplainTrayResidency() = 0;
  // Starts a presence-driven role refresh in the background and returns.
  virtual void NoteUserPresent() = 0;
  virtual void OpenStudyCoach() = 0;
  // Whether start at login is on (false when it cannot be read).
  virtual bool AutostartEnabled() = 0;
  virtual base::Status SetAutostart(bool enabled) = 0;
  // The application is quitting: abort running turns, stop the study-nudge
  // loop, close the vocabulary store, drain and close the transcript and
  // knowledge write queues with a bounded wait.
  virtual void Shutdown() = 0;
};

}  // namespace desktop::services::shell

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_HUB_H_
