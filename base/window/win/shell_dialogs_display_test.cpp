#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "base/window/win/shell_dialogs.h"

namespace base::window {
namespace {

// The visible dialog box of thread `thread`, if there is one. Found by class
// alone: reading a title would wait on the thread's message loop.
HWND DialogOf(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        if (std::wstring_view(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs `ask` on a thread of its own, a single-threaded COM apartment as the
// interface thread is, while the user answers its dialog with `button`.
// Returns the dialog's title.
template <typename Ask>
std::wstring AnswerDialog(WPARAM button, Ask ask) {
  std::atomic<DWORD> thread = 0;
  std::thread ui([&] {
    thread = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ask();
    CoUninitialize();
  });
  HWND dialog = nullptr;
  while (thread == 0 || !(dialog = DialogOf(thread))) Sleep(10);
  // Read without a message, which would wait on the dialog's loop.
  wchar_t title[64] = {};
  InternalGetWindowText(dialog, title, 64);
  PostMessageW(dialog, WM_COMMAND, button, 0);
  ui.join();
  return title;
}

TEST(ShellDialogsDisplayTest, ACancelledOpenDialogChoosesNothing) {
  for (bool directories : {false, true}) {
    PageRequest request;
    request.kind = PageRequest::Kind::kDialog;
    request.title = directories ? "选择文件夹" : "选择文件";
    request.directories = directories;
    request.multiple = true;
    request.filters = {{.name = "图片", .patterns = {"*.png", "*.jpg"}}};
    base::Result<std::vector<std::string>> chosen = base::Fail("not asked");
    AnswerDialog(IDCANCEL, [&] { chosen = AskOpenPaths(nullptr, request); });
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_TRUE(chosen->empty());
  }
}

TEST(ShellDialogsDisplayTest, TheSaveDialogOffersTheSuggestedName) {
  base::Result<std::optional<std::filesystem::path>> cancelled = base::Fail("not asked");
  AnswerDialog(IDCANCEL, [&] { cancelled = AskSavePath(nullptr, "memories.json", "zh"); });
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error().message();
  EXPECT_FALSE(cancelled->has_value());

  base::Result<std::optional<std::filesystem::path>> accepted = base::Fail("not asked");
  AnswerDialog(IDOK, [&] { accepted = AskSavePath(nullptr, "memories.json", "zh"); });
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->filename(), "memories.json");
}

TEST(ShellDialogsDisplayTest, TheSaveDialogIsTitledInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    std::wstring_view title;
  };
  for (const Case& c : {Case{"zh", L"保存"}, Case{"en", L"Save"}}) {
    base::Result<std::optional<std::filesystem::path>> chosen = base::Fail("not asked");
    std::wstring title =
        AnswerDialog(IDCANCEL, [&] { chosen = AskSavePath(nullptr, "memories.json", c.language); });
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_EQ(title, c.title) << c.language;
  }
}

}  // namespace
}  // namespace base::window
