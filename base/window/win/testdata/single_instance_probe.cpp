// The other process of the one-instance tests:
//   single_instance_probe ID serve   takes the instance (prints "first") and
//                                    runs a message loop until a later start
//                                    hands over ("second launch", exit 0), or
//                                    hands over itself ("handed over", exit 0)
//   single_instance_probe ID crash   takes the instance and dies holding it
//                                    (exit code 9)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/window/win/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  std::string mode = argv[2];
  // Lines end in "\n" alone, as the test reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD interface_thread = GetCurrentThreadId();
  auto claim = base::window::SingleInstance::Acquire(
      GetModuleHandleW(nullptr),
      {.id = argv[1], .on_second_launch = [&] {
         std::printf("second launch%s\n",
                     GetCurrentThreadId() == interface_thread ? " on the interface thread" : "");
         std::fflush(stdout);
         PostQuitMessage(0);
       }});
  if (!claim) {
    std::printf("error: %s\n", claim.error().message().c_str());
    return 1;
  }
  if (claim->handed_over()) {
    std::printf("handed over\n");
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  if (mode == "crash") TerminateProcess(GetCurrentProcess(), 9);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
