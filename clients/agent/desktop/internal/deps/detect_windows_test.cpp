// What differs on Windows: programs found by their PATHEXT extension (npm's
// ".cmd" shims among them) in folders named in any script, and the search
// path refreshed from the registry through the system's own registry tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/fs/utf8_path.h"
#include "base/process/environment.h"
#include "base/process/look_path.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/deps/detect.h"
#include "clients/agent/desktop/internal/deps/search_path.h"

namespace desktop::deps {
namespace {

namespace fs = std::filesystem;

const Dependency& TableEntry(const std::string& id) { return *FindDependency(Dependencies(), id); }

class DetectWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = temp_.path() / base::fs::PathFromUtf8("李雷 Zoë") / "npm";
    fs::create_directories(bin_);
  }
  void Script(const std::string& name, const std::string& body) {
    std::ofstream(bin_ / name, std::ios::binary) << "@echo off\r\n" << body << "\r\n";
  }
  Detection Run(const Dependency& dep) {
    const std::string path = base::fs::Utf8FromPath(bin_);
    LookPathFunc look = [path](std::string_view n) { return base::process::LookPath(n, path); };
    return Detect(dep, look, runner_);
  }

  base::testing::ScopedTempDir temp_{"zk_detect_windows"};
  fs::path bin_;
  ProcessRunner runner_;
};

TEST_F(DetectWindowsTest, CommandScriptsAreFoundByTheirExtension) {
  Detection missing = Run(TableEntry("anydoc"));
  EXPECT_FALSE(missing.installed);

  Script("anydoc.CMD", "echo anydoc 0.3.1");
  Detection anydoc = Run(TableEntry("anydoc"));
  EXPECT_TRUE(anydoc.installed);
  EXPECT_EQ(anydoc.version, "anydoc 0.3.1");
}

TEST_F(DetectWindowsTest, FailingCheckMeansNotInstalledAndNoLaterNameIsTried) {
  Script("python.bat", "exit /b 1");
  Script("python3.cmd", "echo 3.12.1");
  EXPECT_FALSE(Run(TableEntry("python")).installed);
  fs::remove(bin_ / "python.bat");
  Detection python3 = Run(TableEntry("python"));
  EXPECT_TRUE(python3.installed);
  EXPECT_EQ(python3.version, "3.12.1");
}

// Sets the user's `Path` value for the test's length and puts the old one back.
class UserPathValue {
 public:
  explicit UserPathValue(const std::wstring& value) {
    ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    DWORD size = 0;
    if (::RegQueryValueExW(key_, L"Path", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      old_ = std::wstring(size / sizeof(wchar_t), L'\0');
      ::RegQueryValueExW(key_, L"Path", nullptr, &type_, reinterpret_cast<BYTE*>(old_->data()),
                         &size);
    }
    ::RegSetValueExW(key_, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  ~UserPathValue() {
    if (old_) {
      ::RegSetValueExW(key_, L"Path", 0, type_, reinterpret_cast<const BYTE*>(old_->data()),
                       static_cast<DWORD>(old_->size() * sizeof(wchar_t)));
    } else {
      ::RegDeleteValueW(key_, L"Path");
    }
    ::RegCloseKey(key_);
  }
  UserPathValue(const UserPathValue&) = delete;
  UserPathValue& operator=(const UserPathValue&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD type_ = REG_EXPAND_SZ;
  std::optional<std::wstring> old_;
};

// A program installed while the desktop runs: its folder, named in the
// user's `Path` value with a variable reference, comes first in PATH after a
// refresh and its program is found; a second refresh adds nothing.
TEST_F(DetectWindowsTest, RefreshPutsTheRegistrysNewFoldersFirst) {
  const std::string before = base::process::GetEnv("PATH").value_or("");
  base::process::SetEnv("ZK_TEST_TOOLS", base::fs::Utf8FromPath(bin_));
  UserPathValue value(L"%ZK_TEST_TOOLS%\\;" + temp_.path().wstring());
  Script("typst.cmd", "echo typst 0.12.0");
  EXPECT_EQ(base::process::LookPath("typst"), std::nullopt);

  std::unique_ptr<PathRefresher> refresher = MakeSystemPathRefresher(&runner_);
  refresher->Refresh();
  const std::string after = base::process::GetEnv("PATH").value_or("");
  base::process::SetEnv("PATH", before);
  // The machine's value may add folders of its own between them and the old value.
  EXPECT_TRUE(after.starts_with(base::fs::Utf8FromPath(bin_) + "\\;" +
                                base::fs::Utf8FromPath(temp_.path()) + ";"))
      << after;
  EXPECT_TRUE(after.ends_with(before)) << after;

  base::process::SetEnv("PATH", after);
  refresher->Refresh();
  EXPECT_EQ(base::process::GetEnv("PATH"), after);
  std::optional<std::string> typst = base::process::LookPath("typst");
  base::process::SetEnv("PATH", before);
  EXPECT_EQ(typst, base::fs::Utf8FromPath(bin_ / "typst.cmd"));
}

}  // namespace
}  // namespace desktop::deps
