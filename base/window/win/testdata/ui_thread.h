// What the tray tests share: an interface thread (a thread with a message
// loop and a message-only window through which work is run there and waited
// for, as an application's RunOnUiThreadAndWait does), a tray made on it and
// the program's icon.
#ifndef BASE_WINDOW_WIN_TESTDATA_UI_THREAD_H_
#define BASE_WINDOW_WIN_TESTDATA_UI_THREAD_H_

#include <windows.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/testing/tree_paths.h"
#include "base/window/win/win_tray.h"

namespace base::window::testing {

class UiThread {
 public:
  UiThread() {
    std::promise<HWND> made;
    thread_ = std::thread([&made, this] {
      id_ = GetCurrentThreadId();
      WNDCLASSEXW cls{};
      cls.cbSize = sizeof(cls);
      cls.lpfnWndProc = WindowProc;
      cls.hInstance = GetModuleHandleW(nullptr);
      cls.lpszClassName = L"base.window.testing.UiThread";
      RegisterClassExW(&cls);
      made.set_value(CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, cls.hInstance, nullptr));
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    });
    window_ = made.get_future().get();
  }
  ~UiThread() {
    Run([] { PostQuitMessage(0); });
    thread_.join();
  }

  void Run(const std::function<void()>& work) {
    if (GetCurrentThreadId() == id_) {
      work();
      return;
    }
    SendMessageW(window_, WM_APP, 0, reinterpret_cast<LPARAM>(&work));
  }
  std::function<void(const std::function<void()>&)> Runner() {
    return [this](const std::function<void()>& work) { Run(work); };
  }
  bool OnThread() const { return GetCurrentThreadId() == id_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::thread thread_;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

// A tray whose window belongs to `ui`; null when it could not be made.
inline std::unique_ptr<WinTray> MakeTray(UiThread& ui) {
  std::unique_ptr<WinTray> tray;
  ui.Run([&] {
    auto made = WinTray::Create(GetModuleHandleW(nullptr), ui.Runner());
    if (made) tray = std::move(*made);
  });
  return tray;
}

// The program's own icon, as the tray gets it.
inline std::string AppIconPng() {
  std::ifstream in(base::testing::SourcePath("clients/agent/desktop/frontend/public/icon.png"),
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace base::window::testing

#endif  // BASE_WINDOW_WIN_TESTDATA_UI_THREAD_H_
