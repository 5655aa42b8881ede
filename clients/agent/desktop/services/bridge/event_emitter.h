// How the hub reaches the page: a named event with one JSON payload. The
// window layer supplies the emitter through its application object; without
// one the hub runs headless and its events are dropped.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_EVENT_EMITTER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_EVENT_EMITTER_H_

#include <memory>
#include <string>

#include "base/json/value.h"

namespace desktop::services {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Called from any thread; must not call back into the hub while blocking it.
  virtual void Emit(const std::string& name, const base::json::Value& payload) = 0;
};

// What the hub needs of the window layer's application.
class Application {
 public:
  virtual ~Application() = default;
  // The application's event manager; null while it has none.
  virtual std::shared_ptr<EventEmitter> Events() = 0;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_EVENT_EMITTER_H_
