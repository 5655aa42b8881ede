// Finds the installed WebView2 runtime and starts its environment, without
// the SDK's loader. Search order:
//   1. WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (a fixed-version runtime; relative
//      to the executable's folder when relative);
//   2. the Evergreen runtime's ClientState key, value "EBWebView", under
//      HKLM and then HKCU, read from the 32-bit registry view.
// The runtime's DLL is <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll; a
// runtime older than kMinimumWebViewVersion is refused. The DLL stays loaded
// for the process's life.
#ifndef BASE_WINDOW_WIN_WEBVIEW2_LOADER_H_
#define BASE_WINDOW_WIN_WEBVIEW2_LOADER_H_

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/window/win/webview2.h"

namespace base::window {

// The interfaces the layer uses came with this runtime.
inline constexpr char kMinimumWebViewVersion[] = "86.0.616.0";
// Microsoft's Evergreen bootstrapper.
inline constexpr char kWebViewDownloadLink[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

struct RuntimeSearch {
  std::wstring client_state_key =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  std::vector<HKEY> roots = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
};

struct WebViewRuntime {
  std::filesystem::path dll;
  int runtime_type = 0;  // 0: the installed Evergreen runtime, 1: a fixed-version folder
  std::string version;   // empty when the folder does not tell
  std::string found_by;  // where it was found, for the log
};

// kNoAnswer: the runtime took a request and never completed it.
enum class WebViewProblem { kMissing, kTooOld, kFailed, kNoAnswer };

struct WebViewError {
  WebViewProblem problem = WebViewProblem::kFailed;
  HRESULT result = E_FAIL;
  std::string detail;      // for the log
  int waited_seconds = 0;  // kNoAnswer: how long the layer waited
};

std::expected<WebViewRuntime, WebViewError> FindWebViewRuntime(const RuntimeSearch& search = {});

// Loads the runtime and asks it for an environment on `user_data`; the
// handler runs later on this thread, which must pump messages.
std::expected<void, WebViewError> StartWebViewEnvironment(
    const WebViewRuntime& runtime, const std::filesystem::path& user_data,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// True when version `a` ("1.2.3.4") is older than `b`; text that is not a
// version is older than any.
bool VersionOlder(std::string_view a, std::string_view b);

// What the user is told, in the interface language ("zh…" or else English),
// ending with the question whether to open the download page.
struct UserMessage {
  std::string title;
  std::string text;
};
UserMessage MissingRuntimeMessage(const WebViewError& error, std::string_view language);

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WEBVIEW2_LOADER_H_
