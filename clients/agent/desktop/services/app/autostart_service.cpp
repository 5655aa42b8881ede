#include "clients/agent/desktop/services/app/autostart_service.h"

#include <fmt/core.h>

#include <utility>

#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {

using base::json::Object;
using base::json::Value;

Value ToJson(const AutostartStatus& s) {
  return Value(Object{{"supported", Value(s.supported)},
                      {"enabled", Value(s.enabled)},
                      {"path", Value(s.path)},
                      {"note", Value(s.note)}});
}

AutostartService::AutostartService(base::window::Autostart* manager, std::function<bool()> has_app)
    : manager_(manager), has_app_(std::move(has_app)) {}

AutostartStatus AutostartService::GetAutostart() {
  AutostartStatus status;
  if (!has_app_ || !has_app_()) {
    status.note = kAutostartNoteNoApp;
    return status;
  }
  base::Result<base::window::AutostartState> state =
      manager_ ? manager_->Status() : base::Fail("start at login is not supported here");
  if (!state.has_value()) {
    status.note = fmt::format(kAutostartNoteReadFailed, state.error().message());
    return status;
  }
  status.supported = true;
  status.enabled = state->enabled;
  status.path = state->location;
  if (!status.enabled) status.note = kAutostartNoteOff;
  return status;
}

base::Status AutostartService::SetAutostart(bool enabled) {
  if (!has_app_ || !has_app_()) return base::Fail(kAutostartAppOnly);
  const std::string context = enabled ? kAutostartEnableFailed : kAutostartDisableFailed;
  base::Status done = manager_ == nullptr ? base::Fail("start at login is not supported here")
                      : enabled           ? manager_->Enable()
                                          : manager_->Disable();
  if (!done.has_value()) {
    // The page shows these texts: a full-width colon, as Chinese text writes it.
    return base::Fail(
        base::Error::WithCause(context + "：" + done.error().message(), done.error()));
  }
  return base::Ok();
}

void RegisterAutostartService(Dispatcher& d, AutostartService& a) {
  const std::string s = kAgentServiceName;
  d.Register(s, "GetAutostart", 0, [&a](const base::json::Array&) -> base::Result<Value> {
    return ToJson(a.GetAutostart());
  });
  d.Register(s, "SetAutostart", 1, [&a](const base::json::Array& args) -> base::Result<Value> {
    ASSIGN_OR_RETURN(bool enabled, bound::Flag(args, 0));
    return bound::Done(a.SetAutostart(enabled));
  });
}

}  // namespace desktop::services
