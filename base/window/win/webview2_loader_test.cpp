// Finding and starting the WebView2 runtime: the environment variable and
// the registry key, runtimes that are missing, too old or failing, and the
// message the user then reads. The runtime here is the tests' stand-in DLL.
#include "base/window/win/webview2_loader.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <optional>
#include <string>

#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/window/win/com.h"
#include "base/window/win/testing/stand_in_client.h"

namespace base::window {
namespace {

using testing::OldStandInRuntimeFolder;
using testing::StandInRuntimeFolder;

TEST(VersionOlder, ComparesEveryPartAsANumber) {
  struct Case {
    const char* a;
    const char* b;
    bool older;
  } cases[] = {
      {"80.0.361.48", "86.0.616.0", true},    {"86.0.616.0", "86.0.616.0", false},
      {"120.0.2210.91", "86.0.616.0", false}, {"86.0.99.0", "86.0.616.0", true},
      {"86.0.1000", "86.0.616.0", false},     {"", "86.0.616.0", true},
      {"86.x.616.0", "86.0.616.0", true},     {"9.0.0.0", "10.0.0.0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionOlder(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

// A ClientState key of this test's own, under HKLM and HKCU, naming a runtime
// folder under either or both; removed at the end.
class ScopedRuntimeKey {
 public:
  explicit ScopedRuntimeKey(const std::optional<std::filesystem::path>& user_folder,
                            const std::optional<std::filesystem::path>& machine_folder = {}) {
    root_ = L"Software\\ZendroWindowTests\\" + std::to_wstring(GetCurrentProcessId());
    search_.client_state_key = root_ + L"\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    Write(HKEY_LOCAL_MACHINE, machine_folder);
    Write(HKEY_CURRENT_USER, user_folder);
  }
  ~ScopedRuntimeKey() {
    // In the 32-bit view the keys were written to (HKLM's differs from the
    // 64-bit one).
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root, root_.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) ==
          ERROR_SUCCESS) {
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        RegDeleteKeyExW(root, root_.c_str(), KEY_WOW64_32KEY, 0);
      }
    }
  }
  const RuntimeSearch& search() const { return search_; }

 private:
  void Write(HKEY root, const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, search_.client_state_key.c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::wstring value = folder->wstring();
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  std::wstring root_;
  RuntimeSearch search_;
};

TEST(FindWebViewRuntime, TakesTheRegistryKeysFolderAndItsVersion) {
  base::testing::ScopedEnv env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  ScopedRuntimeKey key(StandInRuntimeFolder());
  auto found = FindWebViewRuntime(key.search());
  ASSERT_TRUE(found.has_value()) << found.error().detail;
  EXPECT_EQ(found->runtime_type, 0);
  EXPECT_EQ(found->version, "120.0.2210.91");
  EXPECT_EQ(found->dll,
            StandInRuntimeFolder() / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
}

TEST(FindWebViewRuntime, TheMachineKeyComesFirstUnlessItsRuntimeIsUnusable) {
  base::testing::ScopedEnv env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  {
    ScopedRuntimeKey key(OldStandInRuntimeFolder(), StandInRuntimeFolder());
    auto found = FindWebViewRuntime(key.search());
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->found_by, "the machine's runtime key");
  }
  {
    ScopedRuntimeKey key(StandInRuntimeFolder(), OldStandInRuntimeFolder());
    auto found = FindWebViewRuntime(key.search());
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->found_by, "the user's runtime key");
    EXPECT_EQ(found->version, "120.0.2210.91");
  }
}

TEST(FindWebViewRuntime, TheEnvironmentFolderComesFirst) {
  ScopedRuntimeKey key(OldStandInRuntimeFolder());
  base::testing::ScopedEnv env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                               StandInRuntimeFolder().string().c_str());
  auto found = FindWebViewRuntime(key.search());
  ASSERT_TRUE(found.has_value()) << found.error().detail;
  EXPECT_EQ(found->runtime_type, 1);
  EXPECT_EQ(found->found_by, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
}

TEST(FindWebViewRuntime, ARelativeEnvironmentFolderIsTheExecutablesNeighbour) {
  base::testing::ScopedEnv env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                               "stand_in_runtime\\120.0.2210.91");
  auto found = FindWebViewRuntime(ScopedRuntimeKey(std::nullopt).search());
  ASSERT_TRUE(found.has_value()) << found.error().detail;
  EXPECT_EQ(found->runtime_type, 1);
}

TEST(FindWebViewRuntime, RefusesMissingAndTooOldRuntimes) {
  base::testing::ScopedTempDir empty("zk-no-runtime");
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> env_folder;
    std::optional<std::filesystem::path> key_folder;
    WebViewProblem problem;
  } cases[] = {
      {"no key, no variable", std::nullopt, std::nullopt, WebViewProblem::kMissing},
      {"a key naming an empty folder", std::nullopt, empty.path() / "90.0.1.1",
       WebViewProblem::kMissing},
      {"a variable naming an empty folder", empty.path(), std::nullopt, WebViewProblem::kMissing},
      {"a key naming an old version", std::nullopt, OldStandInRuntimeFolder(),
       WebViewProblem::kTooOld},
      {"a variable naming a DLL of an old version", OldStandInRuntimeFolder(), std::nullopt,
       WebViewProblem::kTooOld},
  };
  for (const Case& c : cases) {
    std::string env_value = c.env_folder ? c.env_folder->string() : "";
    base::testing::ScopedEnv env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                 c.env_folder ? env_value.c_str() : nullptr);
    ScopedRuntimeKey key(c.key_folder);
    auto found = FindWebViewRuntime(key.search());
    ASSERT_FALSE(found.has_value()) << c.name;
    EXPECT_EQ(found.error().problem, c.problem) << c.name << ": " << found.error().detail;
    EXPECT_TRUE(FAILED(found.error().result)) << c.name;
  }
}

// Starts the stand-in's environment on this thread and pumps messages until
// its answer comes.
struct EnvironmentStart {
  std::expected<void, WebViewError> started;
  HRESULT answer = S_FALSE;
  bool environment = false;
};

EnvironmentStart StartStandIn(const std::filesystem::path& user_data) {
  WebViewRuntime runtime;
  runtime.dll = StandInRuntimeFolder() / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  runtime.runtime_type = 1;
  EnvironmentStart result;
  bool answered = false;
  auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT hr, ICoreWebView2Environment* made) -> HRESULT {
        answered = true;
        result.answer = hr;
        result.environment = made != nullptr;
        return S_OK;
      });
  result.started = StartWebViewEnvironment(runtime, user_data, handler.get());
  if (!result.started) return result;
  MSG msg;
  while (!answered && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return result;
}

class StartWebViewEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  base::testing::ScopedTempDir data_{"zk-webview-data"};
};

TEST_F(StartWebViewEnvironmentTest, HandsTheRuntimeOurUserDataFolder) {
  base::testing::ScopedEnv fail("ZK_STAND_IN_FAIL", nullptr);
  std::filesystem::path user_data = data_.path() / "WebView2";
  EnvironmentStart start = StartStandIn(user_data);
  ASSERT_TRUE(start.started.has_value()) << start.started.error().detail;
  EXPECT_EQ(start.answer, S_OK);
  EXPECT_TRUE(start.environment);
  EXPECT_TRUE(std::filesystem::is_directory(user_data));
  auto lines = testing::StandInJournal("environment ");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "environment type=1 data=" + user_data.string());
}

TEST_F(StartWebViewEnvironmentTest, ARuntimeThatFailsIsReported) {
  {
    base::testing::ScopedEnv fail("ZK_STAND_IN_FAIL", "entry");
    EnvironmentStart start = StartStandIn(data_.path());
    ASSERT_FALSE(start.started.has_value());
    EXPECT_EQ(start.started.error().problem, WebViewProblem::kFailed);
    EXPECT_EQ(start.started.error().result, E_ACCESSDENIED);
  }
  {
    base::testing::ScopedEnv fail("ZK_STAND_IN_FAIL", "environment");
    EnvironmentStart start = StartStandIn(data_.path());
    ASSERT_TRUE(start.started.has_value());
    EXPECT_TRUE(FAILED(start.answer));
    EXPECT_FALSE(start.environment);
  }
}

TEST(MissingRuntimeMessage, SaysWhatIsMissingInTheInterfaceLanguage) {
  const WebViewError missing{WebViewProblem::kMissing, E_FAIL, ""};
  const WebViewError old{WebViewProblem::kTooOld, E_FAIL, ""};
  const WebViewError failed{WebViewProblem::kFailed, static_cast<HRESULT>(0x8007139F), ""};
  const WebViewError silent{WebViewProblem::kNoAnswer, E_FAIL, "", 45};
  struct Case {
    const WebViewError& error;
    const char* language;
    const char* says;
  } cases[] = {
      {missing, "zh", "没有 Microsoft Edge WebView2 运行时"},
      {missing, "en", "is not installed"},
      {old, "zh", "版本太旧"},
      {old, "en", "too old; version 86.0.616.0 or later"},
      {failed, "zh-CN", "错误 0x8007139F"},
      {failed, "en", "error 0x8007139F"},
      {silent, "zh", "45 秒内没有响应"},
      {silent, "en", "did not answer within 45 seconds"},
  };
  for (const Case& c : cases) {
    UserMessage m = MissingRuntimeMessage(c.error, c.language);
    EXPECT_NE(m.text.find(c.says), std::string::npos) << c.language << ": " << m.text;
    EXPECT_NE(m.text.find(kWebViewDownloadLink), std::string::npos) << m.text;
    EXPECT_FALSE(m.title.empty());
  }
}

}  // namespace
}  // namespace base::window
