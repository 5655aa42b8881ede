#include "base/window/fake_window.h"

namespace base::window {

void FakeWindow::Record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

void FakeWindow::Fire(WindowEvent event) {
  std::vector<std::function<void(WindowEvent)>> hooks;
  {
    std::lock_guard lock(mu_);
    hooks = hooks_;
  }
  for (auto& hook : hooks) hook(event);
}

void FakeWindow::Show() {
  Record("show");
  bool fire = false;
  {
    std::lock_guard lock(mu_);
    if (destroyed_) return;
    fire = !visible_;
    visible_ = true;
  }
  if (fire) Fire(WindowEvent::kShow);
}

void FakeWindow::Hide() {
  Record("hide");
  bool fire = false;
  {
    std::lock_guard lock(mu_);
    if (destroyed_) return;
    fire = visible_;
    visible_ = false;
    focused_ = false;
  }
  if (fire) Fire(WindowEvent::kHide);
}

void FakeWindow::Restore() {
  Record("restore");
  bool fire = false;
  {
    std::lock_guard lock(mu_);
    if (destroyed_) return;
    if (lagging_) {
      restore_pending_ = minimised_;
      return;
    }
    fire = minimised_;
    minimised_ = false;
  }
  if (fire) Fire(WindowEvent::kUnminimise);
}

void FakeWindow::LagStateReports() {
  std::lock_guard lock(mu_);
  lagging_ = true;
}

void FakeWindow::Settle() {
  bool fire = false;
  {
    std::lock_guard lock(mu_);
    fire = restore_pending_ && !destroyed_;
    restore_pending_ = false;
    if (fire) minimised_ = false;
  }
  if (fire) Fire(WindowEvent::kUnminimise);
}

void FakeWindow::Focus() {
  Record("focus");
  bool fire = false;
  {
    std::lock_guard lock(mu_);
    if (destroyed_ || !visible_) return;
    fire = !focused_;
    focused_ = true;
  }
  if (fire) Fire(WindowEvent::kFocus);
}

bool FakeWindow::IsVisible() {
  std::lock_guard lock(mu_);
  return !destroyed_ && visible_ && !minimised_;
}

bool FakeWindow::IsFocused() {
  std::lock_guard lock(mu_);
  return !destroyed_ && focused_;
}

bool FakeWindow::Exists() {
  std::lock_guard lock(mu_);
  return !destroyed_;
}

void FakeWindow::OnClosing(std::function<bool()> hook) {
  std::lock_guard lock(mu_);
  closing_ = std::move(hook);
}

void FakeWindow::OnEvent(std::function<void(WindowEvent)> hook) {
  std::lock_guard lock(mu_);
  hooks_.push_back(std::move(hook));
}

bool FakeWindow::UserClose() {
  std::function<bool()> hook;
  {
    std::lock_guard lock(mu_);
    hook = closing_;
  }
  if (hook && hook()) return false;
  Destroy();
  return true;
}

void FakeWindow::UserMinimise() {
  {
    std::lock_guard lock(mu_);
    minimised_ = true;
    focused_ = false;
  }
  Fire(WindowEvent::kMinimise);
}

void FakeWindow::UserFocus() {
  {
    std::lock_guard lock(mu_);
    focused_ = true;
  }
  Fire(WindowEvent::kFocus);
}

void FakeWindow::Destroy() {
  std::lock_guard lock(mu_);
  destroyed_ = true;
  visible_ = false;
}

std::vector<std::string> FakeWindow::Calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeTray::SetIcon(std::string_view png) {
  std::lock_guard lock(mu_);
  icon_size_ = png.size();
}

void FakeTray::SetTooltip(std::string_view text) {
  std::lock_guard lock(mu_);
  tooltip_ = std::string(text);
}

void FakeTray::SetMenu(std::vector<MenuEntry> entries) {
  std::lock_guard lock(mu_);
  entries_ = std::move(entries);
}

bool FakeTray::Checked(size_t index) {
  std::lock_guard lock(mu_);
  return index < entries_.size() && entries_[index].checked;
}

void FakeTray::SetChecked(size_t index, bool checked) {
  std::lock_guard lock(mu_);
  if (index < entries_.size()) entries_[index].checked = checked;
}

void FakeTray::OnClick(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  click_ = std::move(hook);
}

void FakeTray::OpenMenu() {
  std::vector<MenuEntry> entries = this->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].refresh_checked) SetChecked(i, entries[i].refresh_checked());
  }
}

void FakeTray::ClickEntry(size_t index) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    if (index >= entries_.size()) return;
    if (entries_[index].kind == MenuEntry::Kind::kCheckbox)
      entries_[index].checked = !entries_[index].checked;
    handler = entries_[index].on_click;
  }
  if (handler) handler();
}

void FakeTray::ClickIcon() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = click_;
  }
  if (hook) hook();
}

std::string FakeTray::tooltip() {
  std::lock_guard lock(mu_);
  return tooltip_;
}

size_t FakeTray::icon_size() {
  std::lock_guard lock(mu_);
  return icon_size_;
}

std::vector<MenuEntry> FakeTray::entries() {
  std::lock_guard lock(mu_);
  return entries_;
}

bool RecordingEmitter::Emit(std::string_view name, std::string_view payload_json) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(name), std::string(payload_json));
  return true;
}

std::vector<std::pair<std::string, std::string>> RecordingEmitter::Events() {
  std::lock_guard lock(mu_);
  return events_;
}

base::Status FakeNotifications::Startup() {
  ++started_;
  return base::Ok();
}

base::Status FakeNotifications::Shutdown() {
  ++stopped_;
  return base::Ok();
}

base::Status FakeNotifications::Send(const Notification& notification) {
  std::lock_guard lock(mu_);
  sent_.push_back(notification);
  return base::Ok();
}

void FakeNotifications::OnResponse(std::function<void(const NotificationResponse&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

void FakeNotifications::Click(const NotificationResponse& response) {
  std::function<void(const NotificationResponse&)> hook;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  if (hook) hook(response);
}

std::vector<Notification> FakeNotifications::Sent() {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<std::shared_ptr<FakeWindow>> FakeApplication::Windows() {
  std::lock_guard lock(mu_);
  return windows_;
}

std::shared_ptr<Window> FakeApplication::NewWindow(const WindowOptions& options) {
  auto window = std::make_shared<FakeWindow>(options);
  std::lock_guard lock(mu_);
  windows_.push_back(window);
  return window;
}

void FakeApplication::RunOnUiThreadAndWait(const std::function<void()>& work) {
  std::lock_guard lock(ui_mu_);
  ++ui_runs_;
  work();
}

void FakeApplication::OnSecondLaunch(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  second_launch_ = std::move(hook);
}

void FakeApplication::OnReopen(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  reopen_ = std::move(hook);
}

void FakeApplication::SecondLaunch() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = second_launch_;
  }
  if (hook) hook();
}

}  // namespace base::window
