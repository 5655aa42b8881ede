#include "base/window/win/shell_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base::window {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;

TEST(FileTypesTest, PageFiltersBecomeTheDialogsTypeList) {
  std::vector<FileType> types = FileTypes({
      {.name = "图片", .patterns = {"*.png", "*.jpg"}},
      {.name = "", .patterns = {"*.pdf"}},
      {.name = "nothing", .patterns = {}},
      {.name = "blank patterns", .patterns = {"", ""}},
      {.name = "Text", .patterns = {"", "*.txt"}},
  });
  EXPECT_THAT(types, ElementsAre(FieldsAre(L"图片", L"*.png;*.jpg"), FieldsAre(L"*.pdf", L"*.pdf"),
                                 FieldsAre(L"Text", L"*.txt")));
  EXPECT_TRUE(FileTypes({}).empty());
}

TEST(ShellAddressTest, KeepsAnAddressOneArgumentOfTheBrowsersCommandLine) {
  struct Case {
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c&d=e#f", "https://example.com/a?b=c&d=e#f"},
      {"https://example.com/\" --flag \"x", "https://example.com/%22%20--flag%20%22x"},
      {"http://example.com/a b\tc\r\n", "http://example.com/a%20b%09c%0D%0A"},
      {"https://example.com/<x>{y}|\\^`", "https://example.com/%3Cx%3E%7By%7D%7C%5C%5E%60"},
      {"https://例え.jp/路", "https://%E4%BE%8B%E3%81%88.jp/%E8%B7%AF"},
      {"https://example.com/%41", "https://example.com/%41"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellAddress(c.url), c.want) << c.url;
}

TEST(OpenInBrowserTest, RefusesEverythingButHttpAndHttps) {
  for (const char* url :
       {"file:///C:/Windows/System32/calc.exe", "C:\\Windows\\notepad.exe", "javascript:alert(1)",
        "mailto:a@example.com", "ms-settings:", "http://", "", "\\\\server\\share\\x.exe"}) {
    base::Status status = OpenInBrowser(url);
    ASSERT_FALSE(status.has_value()) << url;
    EXPECT_EQ(status.error().message(), "only http and https addresses can be opened") << url;
  }
}

}  // namespace
}  // namespace base::window
