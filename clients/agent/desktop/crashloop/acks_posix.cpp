#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "clients/agent/desktop/crashloop/acks.h"

namespace desktop::crashloop {

void Ack(std::string_view line) {
  std::string text(line);
  text += '\n';
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A lost acknowledgement would make the checker miss a loss: stop.
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

}  // namespace desktop::crashloop
