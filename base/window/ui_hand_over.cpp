#include "base/window/ui_hand_over.h"

namespace base::window {

std::shared_ptr<UiHandOver> UiHandOver::Create(Post post) {
  return std::shared_ptr<UiHandOver>(new UiHandOver(std::move(post)));
}

bool UiHandOver::RunOnUi(const std::function<void()>& work) {
  if (OnUiThread()) {
    work();
    return true;
  }
  enum class Stage { kWaiting, kRunning, kDone, kDropped };
  auto stage = std::make_shared<Stage>(Stage::kWaiting);
  post_([self = shared_from_this(), stage, &work] {
    {
      std::lock_guard lock(self->mu_);
      // The caller gave up, and `work` went with it.
      if (*stage == Stage::kDropped) return;
      *stage = Stage::kRunning;
    }
    work();
    {
      std::lock_guard lock(self->mu_);
      *stage = Stage::kDone;
    }
    self->cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock,
           [&] { return *stage == Stage::kDone || (loop_ended_ && *stage == Stage::kWaiting); });
  if (*stage == Stage::kDone) return true;
  *stage = Stage::kDropped;
  return false;
}

void UiHandOver::LoopStarts() {
  std::lock_guard lock(mu_);
  loop_ended_ = false;
}

void UiHandOver::LoopEnded() {
  {
    std::lock_guard lock(mu_);
    loop_ended_ = true;
  }
  cv_.notify_all();
}

bool UiHandOver::loop_ended() {
  std::lock_guard lock(mu_);
  return loop_ended_;
}

bool UiHandOver::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return done() || loop_ended_; });
  return done();
}

void UiHandOver::Complete(const std::function<void()>& update) {
  {
    std::lock_guard lock(mu_);
    update();
  }
  cv_.notify_all();
}

}  // namespace base::window
