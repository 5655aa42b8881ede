// Recording fakes of the window layer for tests of the shell: they do what a
// window would (visibility, minimised state, hooks) without a display, and
// record every operation in order.
#ifndef BASE_WINDOW_FAKE_WINDOW_H_
#define BASE_WINDOW_FAKE_WINDOW_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/window/window.h"

namespace base::window {

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowOptions options)
      : options_(std::move(options)), visible_(!options_.start_hidden) {}

  void Show() override;
  void Hide() override;
  void Restore() override;
  void Focus() override;
  bool IsVisible() override;
  bool IsFocused() override;
  bool Exists() override;
  void OnClosing(std::function<bool()> hook) override;
  void OnEvent(std::function<void(WindowEvent)> hook) override;

  // What the user or the platform does to the window.
  // True when the window was closed (no hook cancelled it).
  bool UserClose();
  void UserMinimise();
  void UserFocus();
  // The platform destroyed the window: it stays gone whatever is asked of it.
  void Destroy();
  // From now on the minimised state changes only when the window manager's
  // report arrives (Settle), as on a real display, not at the call.
  void LagStateReports();
  void Settle();

  const WindowOptions& options() const { return options_; }
  std::vector<std::string> Calls();

 private:
  void Record(std::string call);
  void Fire(WindowEvent event);

  WindowOptions options_;
  std::mutex mu_;  // guards everything below
  bool visible_ = true;
  bool minimised_ = false;
  bool focused_ = false;
  bool destroyed_ = false;
  bool lagging_ = false;
  bool restore_pending_ = false;
  std::vector<std::string> calls_;
  std::function<bool()> closing_;
  std::vector<std::function<void(WindowEvent)>> hooks_;
};

class FakeTray : public Tray {
 public:
  void SetIcon(std::string_view png) override;
  void SetTooltip(std::string_view text) override;
  void SetMenu(std::vector<MenuEntry> entries) override;
  bool Checked(size_t index) override;
  void SetChecked(size_t index, bool checked) override;
  void OnClick(std::function<void()> hook) override;

  // What the user does: opens the menu (refreshing check marks), clicks an
  // entry (a checkbox flips first), clicks the icon.
  void OpenMenu();
  void ClickEntry(size_t index);
  void ClickIcon();

  std::string tooltip();
  size_t icon_size();
  std::vector<MenuEntry> entries();

 private:
  std::mutex mu_;  // guards everything below
  std::string tooltip_;
  size_t icon_size_ = 0;
  std::vector<MenuEntry> entries_;
  std::function<void()> click_;
};

class RecordingEmitter : public EventEmitter {
 public:
  bool Emit(std::string_view name, std::string_view payload_json) override;
  std::vector<std::pair<std::string, std::string>> Events();

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

class FakeNotifications : public Notifications {
 public:
  base::Status Startup() override;
  base::Status Shutdown() override;
  base::Status Send(const Notification& notification) override;
  base::Result<bool> CheckPermission() override { return true; }
  base::Result<bool> RequestPermission() override { return true; }
  void OnResponse(std::function<void(const NotificationResponse&)> hook) override;

  void Click(const NotificationResponse& response);
  std::vector<Notification> Sent();
  int started() const { return started_; }
  int stopped() const { return stopped_; }

 private:
  std::mutex mu_;
  std::vector<Notification> sent_;
  std::function<void(const NotificationResponse&)> hook_;
  std::atomic<int> started_{0};
  std::atomic<int> stopped_{0};
};

class FakeApplication : public Application {
 public:
  // Every window it makes, in order.
  std::vector<std::shared_ptr<FakeWindow>> Windows();

  std::shared_ptr<Window> NewWindow(const WindowOptions& options) override;
  Tray& GetTray() override { return tray_; }
  EventEmitter& Events() override { return emitter_; }
  void RunOnUiThreadAndWait(const std::function<void()>& work) override;
  void Quit() override { quit_ = true; }
  void OnSecondLaunch(std::function<void()> hook) override;
  void OnReopen(std::function<void()> hook) override;

  void SecondLaunch();
  bool quit() const { return quit_; }
  int ui_runs() const { return ui_runs_; }
  FakeTray& tray() { return tray_; }
  RecordingEmitter& emitter() { return emitter_; }

 private:
  std::mutex mu_;  // guards windows_ and the hooks
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::function<void()> second_launch_;
  std::function<void()> reopen_;
  // The "interface thread" of the fake: one work item at a time.
  std::recursive_mutex ui_mu_;
  FakeTray tray_;
  RecordingEmitter emitter_;
  std::atomic<bool> quit_{false};
  std::atomic<int> ui_runs_{0};
};

}  // namespace base::window

#endif  // BASE_WINDOW_FAKE_WINDOW_H_
