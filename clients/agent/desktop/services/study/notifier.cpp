/*
 * Sends system notifications through a service attached at run time and turns clicks on them into
 * a focused window and an event for the page. Attaching replaces one guarded record of service and
 * window; later operations copy that record under the lock and work on the copy, so no call into
 * the window layer runs with the mutex held. Without a service, sending succeeds silently, the
 * status carries a note and a permission request fails. The tray notice uses the study send path
 * after recording its flag in the settings.
 */
#include "clients/agent/desktop/services/study/notifier.h"

#include <fmt/core.h>

#include <chrono>
#include <utility>

#include "base/log/log.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/study/settings_write.h"

namespace desktop::services {

using base::json::Object;
using base::json::Value;

Value ToJson(const NotifyStatus& s) {
  return Value(Object{{"supported", Value(s.supported)},
                      {"authorized", Value(s.authorized)},
                      {"platform", Value(s.platform)},
                      {"note", Value(s.note)}});
}

// Trimming runs twice because dropped characters can expose new blanks at the edges: U+1F600
// followed by " lead" loses the emoji, and the second trim removes the blank left in front.
std::string ToastText(std::string_view text) {
  std::string_view in = base::text::TrimSpace(text);
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    base::text::DecodedRune d = base::text::DecodeRune(in);
    // The loop ends only if the decoder reports a size of at least 1 for nonempty input, invalid
    // bytes included.
    in.remove_prefix(d.size);
    char32_t r = d.rune;
    if (r > 0xFFFF) continue;
    if (r == '\t') {
      out += ' ';
    } else if (r < 0x20 && r != '\n' && r != '\r') {
      continue;
    } else {
      base::text::AppendRune(out, r);
    }
  }
  return std::string(base::text::TrimSpace(out));
}

Notifier::Notifier(AgentService& hub, NotifierOptions options)
    : hub_(hub), options_(std::move(options)), alive_(std::make_shared<Notifier*>(this)) {}

Notifier::~Notifier() { alive_.reset(); }

void Notifier::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    base::log::Infof("{}", line);
  }
}

void Notifier::AttachNotifier(base::window::Notifications* service, base::window::Application* app,
                              std::shared_ptr<base::window::Window> window) {
  {
    std::lock_guard lock(mu_);
    // ready follows the service alone, so a window attached without a service still makes
    // ShouldNotify answer false.
    held_ = Held{service, app, std::move(window), service != nullptr};
    attached_ = true;
  }
  if (service == nullptr) return;
  // The service may keep the callback longer than this object lives, so the callback holds a weak
  // pointer and a click after destruction does nothing.
  std::weak_ptr<Notifier*> weak = alive_;
  service->OnResponse([weak](const base::window::NotificationResponse& response) {
    if (auto self = weak.lock()) (*self)->OnResponse(response);
  });
}

Notifier::Held Notifier::Snapshot() {
  std::lock_guard lock(mu_);
  return held_;
}

void Notifier::OnResponse(const base::window::NotificationResponse& response) {
  if (!response.error.empty()) {
    Log(fmt::format("notification response: {}", response.error));
    return;
  }
  // If the key is repeated the last value wins; without it the id stays empty and the click only
  // brings the window back.
  std::string session_id;
  for (const auto& [key, value] : response.data)
    if (key == "sessionId") session_id = value;
  FocusWindow();
  if (!session_id.empty())
    hub_.Emit(kNudgeOpenEvent, Value(Object{{"sessionId", Value(session_id)}}));
}

void Notifier::FocusWindow() {
  // The copied shared_ptr keeps this window alive through both calls even if another one is
  // attached meanwhile.
  Held held = Snapshot();
  if (!held.window) return;
  held.window->Show();
  held.window->Focus();
}

bool Notifier::ShouldNotify() {
  Held held = Snapshot();
  if (!held.ready || !held.window) return false;
  if (!held.window->IsVisible()) return true;
  return !held.window->IsFocused();
}

base::Status Notifier::NotifyStudyNudge(const std::string& title, const std::string& body,
                                        const std::string& nudge_id,
                                        const std::string& session_id) {
  Held held = Snapshot();
  if (!held.ready || held.service == nullptr) return base::Ok();
  base::window::Notification n;
  n.id = "zendro-nudge-" + nudge_id;
  n.title = ToastText(title);
  n.body = ToastText(body);
  // OnResponse reads sessionId back from this data when the user clicks.
  n.data = {{"sessionId", session_id}, {"nudgeId", nudge_id}};
  n.thread_id = "study-nudge";
  return held.service->Send(n);
}

std::string Notifier::ShortStamp() const {
  int64_t nanos = options_.unix_nanos ? options_.unix_nanos()
                                      : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
  return std::to_string(nanos);
}

NotifyStatus Notifier::NotificationStatus() {
  NotifyStatus status;
  status.platform = kNotifyPlatform;
  Held held = Snapshot();
  if (!held.ready || held.service == nullptr) {
    status.note = kNotifyNoteNoService;
    return status;
  }
  // Set before the permission is asked, so a failed check reports supported true, authorized false
  // and the error's text in the note.
  status.supported = true;
  base::Result<bool> allowed = held.service->CheckPermission();
  if (!allowed.has_value()) {
    status.note = fmt::format(kNotifyNoteCheckFailed, allowed.error().message());
    return status;
  }
  status.authorized = allowed.value();
  if (!status.authorized) status.note = kNotifyNoteRefused;
  return status;
}

base::Result<bool> Notifier::RequestNotificationPermission() {
  Held held = Snapshot();
  if (!held.ready || held.service == nullptr) return base::Fail(kNotificationsUnavailable);
  return held.service->RequestPermission();
}

void Notifier::ExplainTrayResidency() {
  // The flag is tested and set within one settings change, so once it is saved later calls find it
  // true and send nothing.
  SettingsWrite w = WriteSettings(options_.settings, [](config::Config& c) {
    if (c.close_hint_shown) return false;
    c.close_hint_shown = true;
    return true;
  });
  // Two cases end here: the settings could not be read, or the flag was already set. A failed
  // write carries an error in status and goes on to the notice.
  if (!w.loaded || (w.status.has_value() && !w.written)) return;
  if (!w.status.has_value()) Log(fmt::format("persist close hint: {}", w.status.error().message()));
  // The notice is sent even when the flag could not be saved; its failure
  // has no one to be reported to.
  NotifyStudyNudge(kTrayHintTitle, kTrayHintBody, "tray-hint-" + ShortStamp(), "").IgnoreError();
}

void RegisterNotifier(Dispatcher& d, Notifier& n) {
  const std::string s = kAgentServiceName;
  // The handlers hold the notifier by reference, so it must outlive their use by the dispatcher.
  d.Register(s, "NotificationStatus", 0, [&n](const base::json::Array&) -> base::Result<Value> {
    return ToJson(n.NotificationStatus());
  });
  d.Register(s, "RequestNotificationPermission", 0,
             [&n](const base::json::Array&) -> base::Result<Value> {
               ASSIGN_OR_RETURN(bool allowed, n.RequestNotificationPermission());
               return Value(allowed);
             });
}

}  // namespace desktop::services
