// A child for the Windows process tests.
//   process_probe args A B...     prints each argument as [A] on its own line
//   process_probe streams         "out" to standard output, "err" to standard error, exit 3
//   process_probe env NAME...     NAME=value, or "NAME unset", one a line
//   process_probe cwd             the current folder
//   process_probe tree DIR        writes DIR/root.pid, starts "chain DIR", sleeps
//   process_probe chain DIR       starts "leaf DIR" and exits at once, leaving an orphan
//   process_probe leaf DIR        writes DIR/leaf.pid, sleeps
//   process_probe sleep           sleeps
//   process_probe console-text    "中文" in UTF-8, then in GBK, each on a line
//   process_probe cat FILE        the file's bytes as they are
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void WritePid(const std::string& file) {
  std::ofstream(file + ".tmp") << GetCurrentProcessId();
  MoveFileExA((file + ".tmp").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Starts this program again with `mode` and `dir`, in the same job.
void StartSelf(const char* mode, const std::string& dir) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string cmd = std::string("\"") + self + "\" " + mode + " \"" + dir + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "start failed: %lu\n", GetLastError());
    ExitProcess(2);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  // Output as written, without newline translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  } else if (mode == "streams") {
    std::printf("out\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err\n");
    return 3;
  } else if (mode == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* v = std::getenv(argv[i]);
      if (v != nullptr) {
        std::printf("%s=%s\n", argv[i], v);
      } else {
        std::printf("%s unset\n", argv[i]);
      }
    }
  } else if (mode == "cwd") {
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    std::printf("%s\n", dir);
  } else if (mode == "tree" && argc == 3) {
    WritePid(std::string(argv[2]) + "\\root.pid");
    StartSelf("chain", argv[2]);
    Sleep(60000);
  } else if (mode == "chain" && argc == 3) {
    StartSelf("leaf", argv[2]);
  } else if (mode == "leaf" && argc == 3) {
    WritePid(std::string(argv[2]) + "\\leaf.pid");
    Sleep(60000);
  } else if (mode == "console-text") {
    // "中文" in UTF-8, then in GBK with a write ending inside a character,
    // then in GBK on standard error.
    std::fputs("\xE4\xB8\xAD\xE6\x96\x87\n", stdout);
    std::fflush(stdout);
    std::fputs("\xD6\xD0\xCE", stdout);
    std::fflush(stdout);
    std::fputs("\xC4\n", stdout);
    std::fflush(stdout);
    std::fputs("\xD6\xD0\xCE\xC4\n", stderr);
  } else if (mode == "cat" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  } else if (mode == "sleep") {
    Sleep(60000);
  } else {
    return 64;
  }
  return 0;
}
