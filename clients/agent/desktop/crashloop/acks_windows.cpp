// The acknowledgement goes straight to the standard output handle, which the
// server opened for appending: one WriteFile, past the C runtime's buffer
// and its line-feed translation.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "clients/agent/desktop/crashloop/acks.h"

namespace desktop::crashloop {

void Ack(std::string_view line) {
  std::string text(line);
  text += '\n';
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done),
                                   &written, nullptr);
    // A lost acknowledgement would make the checker miss a loss: stop.
    if (!wrote || written == 0) std::abort();
    done += written;
  }
}

}  // namespace desktop::crashloop
