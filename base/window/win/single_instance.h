// One process of the program per user and session on Windows.
//
// The first process holds a named mutex (named from the instance id, the
// user's SID and the session id) and a message-only window of the same name.
// A later start finds that window (FindWindowExW under HWND_MESSAGE), hands
// over with WM_COPYDATA and should exit with code 0; the first process runs
// its second-launch hook on its interface thread.
//
// Windows lets only the process the user just started take the foreground,
// so a start first passes that right on to the process owning the window it
// hands over to (AllowSetForegroundWindow): otherwise the running copy's
// window would only flash in the taskbar.
//
// A mutex that exists but cannot be opened (an elevated copy made it: a
// normal start is refused access to it) is held by a running copy; the start
// hands over to it as to any other.
//
// A crashed process leaves no block behind: the system marks its mutex
// abandoned, and an abandoned mutex is ours. A mutex held by a live process
// whose window does not answer within `answer_wait` (it hangs, or is ending
// and has already closed its window) does not block either: this process
// then runs as the instance, with a window of its own that later starts find.
#ifndef BASE_WINDOW_WIN_SINGLE_INSTANCE_H_
#define BASE_WINDOW_WIN_SINGLE_INSTANCE_H_

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::window {

class SingleInstance {
 public:
  struct Options {
    std::string id;  // the program's instance id (reverse-domain form)
    // Runs on the thread that called Claim, from its message loop.
    std::function<void()> on_second_launch;
    // How long a start waits for the holder's window to answer.
    std::chrono::milliseconds answer_wait{5000};
    // Passes the right to take the foreground to the running copy's process
    // before a hand-over; default: AllowSetForegroundWindow. Tests watch it.
    std::function<void(DWORD process_id)> allow_foreground;
  };

  // The outcome of a start: `instance` is set when this process is the one
  // instance (keep it for the process's life); otherwise the start was handed
  // over to the running process and this one should exit with code 0.
  struct Claim {
    std::unique_ptr<SingleInstance> instance;
    bool handed_over() const { return instance == nullptr; }
  };

  // Call on the interface thread: the window belongs to the caller's thread.
  static base::Result<Claim> Acquire(HINSTANCE module, Options options);
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process holds the mutex (false when it took over from a
  // holder that did not answer).
  bool holds_mutex() const { return holds_mutex_; }
  HWND window() const { return window_; }
  // Replaces the second-launch hook; safe from any thread.
  void OnSecondLaunch(std::function<void()> hook);

  // The names of the mutex and the window for `id` in this user's session.
  static base::Result<std::wstring> InstanceName(std::string_view id);

 private:
  struct Hooks;

  SingleInstance() = default;

  HANDLE mutex_ = nullptr;
  bool holds_mutex_ = false;
  HWND window_ = nullptr;
  std::unique_ptr<Hooks> hooks_;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_SINGLE_INSTANCE_H_
