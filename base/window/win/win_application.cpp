#include "base/window/win/win_application.h"

namespace base::window {

struct WinApp::State {};

WinApp::WinApp(std::shared_ptr<State> state) : state_(std::move(state)) {}
WinApp::~WinApp() = default;

base::Result<std::unique_ptr<WinApp>> WinApp::Create(WinOptions) {
  return base::Fail("the Windows window layer is not built yet");
}

}  // namespace base::window
