#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

#include "base/window/win/shell_dialogs.h"

namespace base::window {
namespace {

// Runs `ask` on a thread of its own, a single-threaded COM apartment as the
// interface thread is, while the user answers the dialog titled `title` with
// the button `button`.
template <typename Ask>
void AnswerDialog(const wchar_t* title, WPARAM button, Ask ask) {
  std::thread ui([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ask();
    CoUninitialize();
  });
  HWND dialog = nullptr;
  while (!(dialog = FindWindowW(L"#32770", title)) || !IsWindowVisible(dialog)) Sleep(10);
  PostMessageW(dialog, WM_COMMAND, button, 0);
  ui.join();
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
    AnswerDialog(directories ? L"选择文件夹" : L"选择文件", IDCANCEL,
                 [&] { chosen = AskOpenPaths(nullptr, request); });
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_TRUE(chosen->empty());
  }
}

TEST(ShellDialogsDisplayTest, TheSaveDialogOffersTheSuggestedName) {
  base::Result<std::optional<std::filesystem::path>> cancelled = base::Fail("not asked");
  AnswerDialog(L"保存", IDCANCEL, [&] { cancelled = AskSavePath(nullptr, "memories.json"); });
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error().message();
  EXPECT_FALSE(cancelled->has_value());

  base::Result<std::optional<std::filesystem::path>> accepted = base::Fail("not asked");
  AnswerDialog(L"保存", IDOK, [&] { accepted = AskSavePath(nullptr, "memories.json"); });
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->filename(), "memories.json");
}

}  // namespace
}  // namespace base::window
