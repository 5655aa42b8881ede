#include "base/process/console_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace base::process {
namespace {

// Release notes in Chinese, as the update modes print them.
const std::string kText = "{\n  \"notes\": \"\xE4\xB8\xAD\xE6\x96\x87 ok\"\n}\n";

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

TEST(ConsoleOutputTest, FileGetsTheUtf8Bytes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(IsConsole(file));
  EXPECT_TRUE(WriteOutput(file, kText));
  EXPECT_EQ(ReadAll(file), kText);
  std::fclose(file);
}

#ifdef _WIN32
TEST(ConsoleOutputTest, PipeGetsTheUtf8Bytes) {
  int fds[2];
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  std::FILE* writer = _fdopen(fds[1], "wb");
  std::FILE* reader = _fdopen(fds[0], "rb");
  EXPECT_FALSE(IsConsole(writer));
  EXPECT_TRUE(WriteOutput(writer, kText));
  std::fclose(writer);
  std::string got;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, reader)) > 0;) got.append(buf, n);
  std::fclose(reader);
  EXPECT_EQ(got, kText);
}

// A console's cells hold the characters, whatever its code page.
TEST(ConsoleOutputTest, ConsoleGetsTheCharacters) {
  const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                          GetStdHandle(STD_ERROR_HANDLE)};
  // A program that has a console already keeps it.
  const bool allocated = AllocConsole();
  std::FILE* console = _wfopen(L"CONOUT$", L"w");
  if (console == nullptr) GTEST_SKIP() << "no console to be had here";
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &info));
  EXPECT_TRUE(IsConsole(console));
  EXPECT_TRUE(WriteOutput(console, "\xE4\xB8\xAD\xE6\x96\x87 ok"));
  wchar_t cells[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(handle, cells, 16, info.dwCursorPosition, &read));
  // A wide character may fill two cells in a console of a CJK code page.
  const std::wstring shown(cells, read);
  const size_t first = shown.find(L'\u4E2D');
  EXPECT_NE(first, std::wstring::npos) << "code page " << GetConsoleOutputCP();
  EXPECT_NE(shown.find(L"\u6587", first), std::wstring::npos);
  EXPECT_NE(shown.find(L" ok"), std::wstring::npos);
  std::fclose(console);
  if (allocated) FreeConsole();
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);
}
#endif

}  // namespace
}  // namespace base::process
