#include "base/window/win/webview2_loader.h"

#include <fmt/core.h>

#include <cstdlib>
#include <optional>

#include "base/process/win_text.h"

namespace base::window {
namespace {

using base::process::ToUtf8;
using base::process::ToWide;

using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
    IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr char kEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

std::filesystem::path DllIn(const std::filesystem::path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::optional<std::wstring> EnvironmentValue(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  if (value.empty()) return std::nullopt;
  return value;
}

std::filesystem::path ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // check-paths: wide text
  return std::filesystem::path(path).parent_path();
}

std::optional<std::wstring> RegistryString(HKEY root, const std::wstring& key,
                                           const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  if (RegGetValueW(root, key.c_str(), name, flags, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(root, key.c_str(), name, flags, &type, value.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The file version of a DLL, or empty when it carries none.
std::string FileVersion(const std::filesystem::path& dll) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
  if (size == 0) return {};
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(dll.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
    return {};
  return fmt::format("{}.{}.{}.{}", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                     HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
}

std::expected<WebViewRuntime, WebViewError> Checked(WebViewRuntime runtime) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(runtime.dll, ec)) {
    return std::unexpected(
        WebViewError{WebViewProblem::kMissing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                     fmt::format("{} names {}, which does not exist", runtime.found_by,
                                 ToUtf8(runtime.dll.wstring()))});
  }
  if (!runtime.version.empty() && VersionOlder(runtime.version, kMinimumWebViewVersion)) {
    return std::unexpected(
        WebViewError{WebViewProblem::kTooOld, HRESULT_FROM_WIN32(ERROR_PRODUCT_VERSION),
                     fmt::format("runtime {} from {} is older than {}", runtime.version,
                                 runtime.found_by, kMinimumWebViewVersion)});
  }
  return runtime;
}

}  // namespace

bool VersionOlder(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) -> std::optional<std::vector<unsigned long>> {
    std::vector<unsigned long> out;
    size_t start = 0;
    while (start <= v.size()) {
      size_t end = v.find('.', start);
      if (end == std::string_view::npos) end = v.size();
      std::string_view part = v.substr(start, end - start);
      if (part.empty() || part.size() > 9) return std::nullopt;
      unsigned long n = 0;
      for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
      }
      out.push_back(n);
      start = end + 1;
    }
    return out;
  };
  auto pa = parts(a);
  auto pb = parts(b);
  if (!pb) return false;
  if (!pa) return true;
  pa->resize(4, 0);
  pb->resize(4, 0);
  return *pa < *pb;
}

std::expected<WebViewRuntime, WebViewError> FindWebViewRuntime(const RuntimeSearch& search) {
  if (auto folder = EnvironmentValue(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
    std::filesystem::path path(*folder);
    // check-paths: a path already
    if (path.is_relative()) path = ExecutableFolder() / path;
    WebViewRuntime runtime;
    runtime.dll = DllIn(path);
    runtime.runtime_type = 1;
    runtime.found_by = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
    runtime.version = FileVersion(runtime.dll);
    return Checked(std::move(runtime));
  }
  // A key whose runtime is gone or too old does not hide a good one under
  // the next key.
  std::optional<WebViewError> refused;
  for (HKEY root : search.roots) {
    auto folder = RegistryString(root, search.client_state_key, L"EBWebView");
    if (!folder) continue;
    std::filesystem::path path(*folder);
    WebViewRuntime runtime;
    runtime.dll = DllIn(path);
    runtime.found_by =
        root == HKEY_LOCAL_MACHINE ? "the machine's runtime key" : "the user's runtime key";
    // The versioned folder's last part is the version.
    runtime.version = ToUtf8(path.filename().wstring());
    if (runtime.version.empty()) runtime.version = ToUtf8(path.parent_path().filename().wstring());
    auto checked = Checked(std::move(runtime));
    if (checked) return checked;
    if (!refused || checked.error().problem == WebViewProblem::kTooOld) refused = checked.error();
  }
  if (refused) return std::unexpected(*refused);
  return std::unexpected(WebViewError{WebViewProblem::kMissing,
                                      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                      "no WebView2 runtime is installed"});
}

std::expected<void, WebViewError> StartWebViewEnvironment(
    const WebViewRuntime& runtime, const std::filesystem::path& user_data,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  HMODULE module = LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return std::unexpected(WebViewError{
        WebViewProblem::kFailed, hr, fmt::format("cannot load {}", ToUtf8(runtime.dll.wstring()))});
  }
  auto entry = reinterpret_cast<CreateEnvironmentEntry>(
      reinterpret_cast<void*>(GetProcAddress(module, kEntryPoint)));
  if (!entry) {
    return std::unexpected(
        WebViewError{WebViewProblem::kTooOld, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                     fmt::format("{} has no {}", ToUtf8(runtime.dll.wstring()), kEntryPoint)});
  }
  std::error_code ec;
  std::filesystem::create_directories(user_data, ec);
  HRESULT hr = entry(true, runtime.runtime_type, user_data.c_str(), nullptr, handler);
  if (FAILED(hr)) {
    return std::unexpected(
        WebViewError{WebViewProblem::kFailed, hr, "the runtime refused to make an environment"});
  }
  return {};
}

UserMessage MissingRuntimeMessage(const WebViewError& error, std::string_view language) {
  const bool chinese = language.starts_with("zh");
  UserMessage m;
  m.title = chinese ? "ZENDRO Agent 无法启动" : "ZENDRO Agent cannot start";
  const std::string code = fmt::format("0x{:08X}", static_cast<unsigned long>(error.result));
  switch (error.problem) {
    case WebViewProblem::kMissing:
      m.text = chinese ? "这台电脑上没有 Microsoft Edge WebView2 运行时，程序需要它来显示界面。"
                       : "Microsoft Edge WebView2 Runtime is not installed on this computer; the "
                         "program needs it to show its window.";
      break;
    case WebViewProblem::kTooOld:
      m.text = chinese ? fmt::format(
                             "这台电脑上的 Microsoft Edge WebView2 运行时版本太旧，"
                             "至少需要 {}。",
                             kMinimumWebViewVersion)
                       : fmt::format(
                             "The Microsoft Edge WebView2 Runtime on this computer is too "
                             "old; version {} or later is needed.",
                             kMinimumWebViewVersion);
      break;
    case WebViewProblem::kFailed:
      m.text = chinese ? fmt::format(
                             "Microsoft Edge WebView2 运行时无法启动（错误 {}）。"
                             "重新安装运行时可能解决这个问题。",
                             code)
                       : fmt::format(
                             "The Microsoft Edge WebView2 Runtime failed to start (error "
                             "{}). Installing it again may help.",
                             code);
      break;
    case WebViewProblem::kNoAnswer:
      m.text = chinese ? fmt::format(
                             "Microsoft Edge WebView2 运行时已经启动，但 {} 秒内没有响应，"
                             "窗口无法显示。更新后仍未退出的浏览器进程或安全软件的拦截"
                             "都可能造成这种情况；请稍后再启动程序，重新安装运行时也可能有帮助。",
                             error.waited_seconds)
                       : fmt::format(
                             "The Microsoft Edge WebView2 Runtime started but did not answer "
                             "within {} seconds, so the window cannot be shown. A browser "
                             "process still closing after an update, or a security program "
                             "holding the runtime back, can cause this; start the program "
                             "again later. Installing the runtime again may help.",
                             error.waited_seconds);
      break;
  }
  m.text += chinese ? fmt::format("\n\n下载地址：{}\n\n现在打开下载页面吗？", kWebViewDownloadLink)
                    : fmt::format("\n\nDownload: {}\n\nOpen the download page now?",
                                  kWebViewDownloadLink);
  return m;
}

}  // namespace base::window
