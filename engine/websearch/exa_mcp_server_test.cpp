// The Exa provider against a real MCP server: the SDK's streamable HTTP
// transport in stateless mode (testdata/exa_mcp_server), answering with
// server-sent events and with plain JSON.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/fs/utf8_path.h"
#include "base/http/client.h"
#include "base/json/reader.h"
#include "engine/websearch/exa_provider.h"

extern char** environ;

namespace engine::websearch {
namespace {

using ::testing::ElementsAre;

namespace json = base::json;

// `node server.mjs` on a free loopback port; stopped by its pid. Not running
// when node or the fixture's packages are missing.
class McpServer {
 public:
  explicit McpServer(bool json_replies) {
    const char* src = std::getenv("ZK_SOURCE_DIR");
    dir_ = base::fs::PathFromUtf8(src ? src : ".") / "engine/websearch/testdata/exa_mcp_server";
    if (!std::filesystem::exists(dir_ / "node_modules/@modelcontextprotocol/sdk")) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // node from the path: scripts/deps may have put a newer one before the system's.
    std::vector<std::string> args = {"node", "server.mjs"};
    if (json_replies) args.emplace_back("--json");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // "listening <port>\n"
    std::string line;
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.starts_with("listening ")) port_ = std::atoi(line.c_str() + 10);
  }
  ~McpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return port_ > 0; }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // The arguments of every tool call so far.
  json::Value Calls() const {
    base::http::Client client;
    auto got = client.Do(base::Context::Background(), base::http::Request::Get(Url("/calls")));
    if (!got.has_value()) return json::Value();
    return json::Parse(got->body).value_or(json::Value());
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST(ExaMcpServerTest, StatelessToolCallsInBothReplyFramings) {
  for (bool json_replies : {false, true}) {
    McpServer server(json_replies);
    if (!server.running()) GTEST_SKIP() << "node or the MCP fixture's packages are missing";
    auto exa = NewExaProvider({WithEndpoint(server.Url("/mcp"))});

    Query q{"cell wall structure", 3, "week", {"-pinterest.com", "aqa.org.uk"}};
    auto json_form = exa->Search(base::Context::Background(), q);
    ASSERT_TRUE(json_form.has_value()) << json_form.error().message();
    EXPECT_EQ(*json_form,
              (std::vector<Result>{
                  {"Cell walls", "https://bio.example/cells", "Cellulose fibres give strength"},
                  {"plants.example", "https://plants.example/x", "plant text"}}));

    Query blocks{"blocks please", 2, "month", {}};
    auto block_form = exa->Search(base::Context::Background(), blocks);
    ASSERT_TRUE(block_form.has_value()) << block_form.error().message();
    EXPECT_EQ(*block_form,
              (std::vector<Result>{
                  {"Cell walls", "https://bio.example/cells", "Cellulose fibres give strength."},
                  {"plants.example", "https://plants.example/x", "plant text"}}));

    json::Value calls = server.Calls();
    ASSERT_TRUE(calls.is_array());
    ASSERT_EQ(calls.AsArray().size(), 2u);
    EXPECT_EQ(*calls.AsArray()[0].Find("query")->GetString(),
              "cell wall structure -site:pinterest.com site:aqa.org.uk past week");
    EXPECT_EQ(*calls.AsArray()[0].Find("numResults")->GetInt64(), 3);
    std::string month_query(*calls.AsArray()[1].Find("query")->GetString());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char month[32];
    std::strftime(month, sizeof(month), " %B %Y", &local);
    EXPECT_EQ(month_query, std::string("blocks please") + month);
  }
}

}  // namespace
}  // namespace engine::websearch
