#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/testing/connection_socket.h"

namespace base::testing {
namespace {

// The socket inode of the TCP connection between two local ports, read from
// the kernel's connection tables.
std::optional<unsigned long> ConnectionInode(int local_port, int remote_port) {
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::FILE* f = std::fopen(table, "r");
    if (f == nullptr) continue;
    char line[512];
    std::fgets(line, sizeof(line), f);  // column titles
    while (std::fgets(line, sizeof(line), f) != nullptr) {
      // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
      char local[64], remote[64];
      unsigned long inode = 0;
      if (std::sscanf(line, "%*s %63s %63s %*s %*s %*s %*s %*s %*s %lu", local, remote, &inode) !=
          3) {
        continue;
      }
      const char* lp = std::strrchr(local, ':');
      const char* rp = std::strrchr(remote, ':');
      if (lp == nullptr || rp == nullptr) continue;
      if (std::strtol(lp + 1, nullptr, 16) == local_port &&
          std::strtol(rp + 1, nullptr, 16) == remote_port && inode != 0) {
        std::fclose(f);
        return inode;
      }
    }
    std::fclose(f);
  }
  return std::nullopt;
}

}  // namespace

// The descriptor of this process's socket for one accepted connection. The
// server library does not hand out its sockets, so the connection is found by
// its two port numbers, and its descriptor by the socket's inode (without
// touching any other descriptor of the process).
ConnectionSocket FindConnectionSocket(int local_port, int remote_port) {
  std::optional<unsigned long> inode = ConnectionInode(local_port, remote_port);
  if (!inode) return kNoConnectionSocket;
  const std::string want = "socket:[" + std::to_string(*inode) + "]";
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return kNoConnectionSocket;
  ConnectionSocket found = kNoConnectionSocket;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char target[128];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    if (std::string_view(target, static_cast<size_t>(n)) == want) {
      found = std::atoi(entry->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

// Ends a connection under the server library's feet: the socket is closed
// (with a reset when asked) and its descriptor number now refers to
// /dev/null, so the library's later writes and its own close stay harmless.
void EndConnection(ConnectionSocket socket, bool reset) {
  const int fd = static_cast<int>(socket);
  if (fd < 0) return;
  if (reset) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
  }
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    shutdown(fd, SHUT_RDWR);
    return;
  }
  dup2(null_fd, fd);
  close(null_fd);
}

bool PeerGone(ConnectionSocket socket) {
  const int fd = static_cast<int>(socket);
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace base::testing
