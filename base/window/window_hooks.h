// A window's closing hook and event hooks: set from any thread, run on the
// interface thread outside the lock, so a hook may set another.
#ifndef BASE_WINDOW_WINDOW_HOOKS_H_
#define BASE_WINDOW_WINDOW_HOOKS_H_

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/window/window.h"

namespace base::window {

class WindowHooks {
 public:
  void SetClosing(std::function<bool()> hook) {
    std::lock_guard lock(mu_);
    closing_ = std::move(hook);
  }
  void Add(std::function<void(WindowEvent)> hook) {
    std::lock_guard lock(mu_);
    hooks_.push_back(std::move(hook));
  }
  void Fire(WindowEvent event) {
    std::vector<std::function<void(WindowEvent)>> hooks;
    {
      std::lock_guard lock(mu_);
      hooks = hooks_;
    }
    for (auto& h : hooks) h(event);
  }
  // True when the closing hook cancels the close.
  bool AskClose() {
    std::function<bool()> hook;
    {
      std::lock_guard lock(mu_);
      hook = closing_;
    }
    return hook && hook();
  }

 private:
  std::mutex mu_;  // guards the hooks
  std::function<bool()> closing_;
  std::vector<std::function<void(WindowEvent)>> hooks_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_WINDOW_HOOKS_H_
