#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/tools/interaction/console_line.h"

namespace engine::tools {

base::Result<std::string> ReadConsoleLine(const base::Context& ctx, int fd) {
  // A pipe that the context's end writes to wakes the wait for input.
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Fail(internal::ReadFailed(std::strerror(errno)));
  }
  auto registration = ctx.OnCancel([wake_fd = wake[1]] {
    char b = 1;
    // A full pipe already wakes the reader; nothing else to do on failure.
    (void)!write(wake_fd, &b, 1);
  });
  std::string line;
  base::Result<std::string> result = base::Fail(internal::EndOfInput());
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ctx.Done()) {
      result = base::Fail(internal::Cancelled(ctx));
      break;
    }
    if (ready < 0) {
      result = base::Fail(internal::ReadFailed(std::strerror(errno)));
      break;
    }
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      result = base::Fail(internal::ReadFailed(std::strerror(errno)));
      break;
    }
    if (n == 0) break;  // end of input before a line feed
    if (c == '\n') {
      result = std::move(line);
      break;
    }
    line.push_back(c);
  }
  registration = base::CancelRegistration();
  close(wake[0]);
  close(wake[1]);
  return result;
}

}  // namespace engine::tools
