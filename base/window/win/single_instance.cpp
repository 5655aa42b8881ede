#include "base/window/win/single_instance.h"

#include <fmt/core.h>
#include <sddl.h>

#include <mutex>
#include <string>

#include "base/process/win_text.h"
#include "base/window/win/window_class.h"

namespace base::window {

namespace {

using base::process::SystemErrorText;
using base::process::ToWide;

constexpr wchar_t kInstanceWindowClass[] = L"base.window.SingleInstance";
// Marks our hand-over among WM_COPYDATA messages another program might send.
constexpr ULONG_PTR kHandOverTag = 0x7A6B0001;
constexpr UINT kSecondLaunchMessage = WM_APP + 0x72;

base::Result<std::wstring> UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return base::Fail("open process token: " + SystemErrorText(GetLastError()));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) return base::Fail("read the user of the process: " + SystemErrorText(error));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return base::Fail("user SID: " + SystemErrorText(GetLastError()));
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Asks a window of the running instance to take the start over, for up to
// `wait` (that process may have taken the mutex and not made its window yet).
// The window's process gets the right to take the foreground first: the
// right is this process's, and it must be passed on before the running copy
// acts on the hand-over.
bool HandOver(const std::wstring& name, std::chrono::milliseconds wait,
              const std::function<void(DWORD)>& allow_foreground) {
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  data.cbData = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(name.data());
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, name.c_str());
         window; window = FindWindowExW(HWND_MESSAGE, window, kInstanceWindowClass, name.c_str())) {
      DWORD process = 0;
      if (GetWindowThreadProcessId(window, &process) && process) allow_foreground(process);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                              SMTO_ABORTIFHUNG | SMTO_BLOCK,
                              static_cast<UINT>(std::max<int64_t>(left.count(), 100)), &answer) &&
          answer == TRUE) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(50);
  }
}

}  // namespace

struct SingleInstance::Hooks {
  std::mutex mu;
  std::function<void()> on_second_launch;
};

base::Result<std::wstring> SingleInstance::InstanceName(std::string_view id) {
  if (id.empty()) return base::Fail("single instance: no instance id");
  ASSIGN_OR_RETURN(std::wstring sid, UserSid(), "single instance");
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  std::wstring name = ToWide(id);
  // A backslash would name a namespace in a kernel object's name.
  for (wchar_t& c : name)
    if (c == L'\\') c = L'_';
  return name + L"." + sid + L"." + std::to_wstring(session);
}

base::Result<SingleInstance::Claim> SingleInstance::Acquire(HINSTANCE module, Options options) {
  ASSIGN_OR_RETURN(std::wstring name, InstanceName(options.id));
  if (!options.allow_foreground)
    options.allow_foreground = [](DWORD process) { AllowSetForegroundWindow(process); };
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  // Refused access: a copy with more rights (elevated) made the mutex and
  // runs; this start hands over to it.
  if (!mutex && GetLastError() != ERROR_ACCESS_DENIED)
    return base::Fail("single instance: create mutex: " + SystemErrorText(GetLastError()));
  bool holds = false;
  if (mutex) {
    // An abandoned mutex is one whose holder died without letting go: ours now.
    DWORD wait = WaitForSingleObject(mutex, 0);
    holds = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  if (!holds) {
    if (HandOver(name, options.answer_wait, options.allow_foreground)) {
      if (mutex) CloseHandle(mutex);
      return Claim{};
    }
    fmt::print(stderr,
               "single instance: the running copy holds the instance but does not answer; "
               "this copy runs as the instance\n");
  }

  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->mutex_ = mutex;
  instance->holds_mutex_ = holds;
  instance->hooks_ = std::make_unique<Hooks>();
  instance->hooks_->on_second_launch = std::move(options.on_second_launch);
  RETURN_IF_ERROR(RegisterWindowClass(module, kInstanceWindowClass, WindowProc), "single instance");
  instance->window_ = CreateWindowExW(0, kInstanceWindowClass, name.c_str(), 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, module, instance->hooks_.get());
  if (!instance->window_)
    return base::Fail("single instance: create window: " + SystemErrorText(GetLastError()));
  // A copy started without elevation may still hand over to an elevated one.
  ChangeWindowMessageFilterEx(instance->window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return Claim{std::move(instance)};
}

SingleInstance::~SingleInstance() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);  // fails harmlessly off the window's thread
  }
  if (mutex_) {
    if (holds_mutex_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

void SingleInstance::OnSecondLaunch(std::function<void()> hook) {
  std::lock_guard lock(hooks_->mu);
  hooks_->on_second_launch = std::move(hook);
}

LRESULT CALLBACK SingleInstance::WindowProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  auto* hooks = WindowData<Hooks>(window, message, lparam);
  if (message == WM_COPYDATA) {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!hooks || !data || data->dwData != kHandOverTag) return FALSE;
    // The starting copy waits for this answer: the hook runs after it.
    PostMessageW(window, kSecondLaunchMessage, 0, 0);
    return TRUE;
  }
  if (message == kSecondLaunchMessage && hooks) {
    std::function<void()> hook;
    {
      std::lock_guard lock(hooks->mu);
      hook = hooks->on_second_launch;
    }
    if (hook) hook();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace base::window
