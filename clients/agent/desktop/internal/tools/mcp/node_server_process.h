// Test support: an MCP server on node from one of the testdata folders, its
// npm packages pinned by the folder's lockfile and installed there by `npm
// ci` (scripts/deps), run as a child process on a free loopback port.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_NODE_SERVER_PROCESS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_NODE_SERVER_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/loopback_port.h"

namespace desktop::tools::mcp::testing {

// testdata/`name` of this package.
inline std::filesystem::path FixtureDir(std::string_view name) {
  const char* source = std::getenv("ZK_SOURCE_DIR");
  std::filesystem::path root = source != nullptr ? source : ".";
  return root / "clients/agent/desktop/internal/tools/mcp/testdata" / name;
}

// `node SCRIPT ARGS...` with PORT set, as a child process in a process group
// of its own; the tests reach it on 127.0.0.1 only.
class NodeServer {
 public:
  // `script` and `installed` (a path that exists once `npm ci` ran) are
  // relative to `fixture`.
  NodeServer(std::filesystem::path fixture, std::string script, std::vector<std::string> args,
             std::string installed)
      : fixture_(std::move(fixture)),
        script_(std::move(script)),
        args_(std::move(args)),
        installed_(std::move(installed)) {}
  ~NodeServer() { Stop(); }
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // An empty string on success, else why the server is not there. The first
  // start picks a free port; a start after Stop listens on the same one.
  std::string Start() {
    std::filesystem::path script = fixture_ / base::fs::PathFromUtf8(script_);
    if (!std::filesystem::exists(fixture_ / base::fs::PathFromUtf8(installed_))) {
      return "not installed: " +
             base::fs::Utf8FromPath(fixture_ / base::fs::PathFromUtf8(installed_));
    }
    if (port_ == 0) port_ = base::testing::UnusedLoopbackPort();
    // A minimal environment: one of the server's tools prints it.
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                                 "PORT=" + std::to_string(port_)};
    std::vector<std::string> args{"node", base::fs::Utf8FromPath(script)};
    args.insert(args.end(), args_.begin(), args_.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawnp(&pid_, "node", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = 0;
      return "cannot start node: " + std::string(strerror(rc));
    }
    for (int i = 0; i < 300; ++i) {
      if (base::testing::AcceptsOnLoopback(port_)) return "";
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return "the server exited before it listened";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the server did not listen within 15 seconds";
  }

  // SIGTERM to the group, SIGKILL after a short grace.
  void Stop() {
    if (pid_ == 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 60; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

 private:
  std::filesystem::path fixture_;
  std::string script_;
  std::vector<std::string> args_;
  std::string installed_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// The reference server from npm (testdata/reference_server).
inline NodeServer* NewReferenceServer() {
  return new NodeServer(FixtureDir("reference_server"),
                        "node_modules/@modelcontextprotocol/server-everything/dist/index.js",
                        {"streamableHttp"},
                        "node_modules/@modelcontextprotocol/server-everything/dist/index.js");
}

}  // namespace desktop::tools::mcp::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_NODE_SERVER_PROCESS_H_
