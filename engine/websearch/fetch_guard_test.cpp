#include "engine/websearch/fetch_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/testing/loopback_port.h"
#include "base/testing/result_matchers.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;

base::Context FetchGuardBg() { return base::Context::Background(); }

TEST(ValidateFetchURLTest, AddressErrors) {
  struct Case {
    std::string url;
    std::string error;  // "" when the address passes
  };
  const std::vector<Case> cases = {
      {"", "a URL is required"},
      {"   ", "a URL is required"},
      {"ftp://files.example/x", "only http and https URLs can be fetched (got \"ftp\")"},
      {"example.org/page", "only http and https URLs can be fetched (got \"\")"},
      {"http:///path", "invalid URL \"http:///path\": no host"},
      {"http://[::1/", "invalid URL \"http://[::1/\": missing ']' in host"},
      {"http://LOCALHOST:8080/", "refusing to fetch a private or local address: LOCALHOST"},
      {"http://api.localhost/", "refusing to fetch a private or local address: api.localhost"},
      {"http://127.0.0.1/", "refusing to fetch a private or local address: 127.0.0.1"},
      {"http://[::1]/", "refusing to fetch a private or local address: ::1"},
      {"http://10.1.2.3/", "refusing to fetch a private or local address: 10.1.2.3"},
      {"http://[fd00::1]/", "refusing to fetch a private or local address: fd00::1"},
      {"http://100.64.0.1/", "refusing to fetch a private or local address: 100.64.0.1"},
      {"http://[64:ff9b::a00:1]/", "refusing to fetch a private or local address: 64:ff9b::a00:1"},
      {"http://172.32.0.1/", ""},
      {"http://198.20.0.1/", ""},
      {"  HTTPS://Example.org/a?b  ", ""},
      // Not IP literals: judged on the resolved address when connecting.
      {"http://2130706433/", ""},
      {"http://0x7f.1/", ""},
      {"http://127.1/", ""},
  };
  for (const Case& c : cases) {
    auto got = ValidateFetchURL(c.url, false);
    if (c.error.empty()) {
      EXPECT_THAT(got, IsOk()) << c.url;
    } else {
      ASSERT_THAT(got, Not(IsOk())) << c.url;
      EXPECT_EQ(got.error().message(), c.error) << c.url;
    }
  }
  EXPECT_TRUE(IsBlockedAddress(ValidateFetchURL("http://10.0.0.1/", false).error()));
  EXPECT_FALSE(IsBlockedAddress(ValidateFetchURL("ftp://x/", false).error()));
  EXPECT_THAT(ValidateFetchURL("http://localhost:1/", true), IsOk());
  EXPECT_THAT(ValidateFetchURL("http://[::1]:1/", true), IsOk());
}

TEST(IsBlockedIPTest, Table) {
  struct Case {
    const char* ip;
    bool blocked;
    bool blocked_with_loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false},
      {"127.255.0.9", true, false},
      {"0.1.2.3", true, true},
      {"10.0.0.1", true, true},
      {"172.16.0.1", true, true},
      {"172.31.255.255", true, true},
      {"172.32.0.1", false, false},
      {"192.168.1.10", true, true},
      {"169.254.10.20", true, true},
      {"224.0.0.1", true, true},
      {"239.1.1.1", true, true},
      {"100.64.0.1", true, true},
      {"100.128.0.1", false, false},
      {"198.18.0.1", true, true},
      {"198.19.255.1", true, true},
      {"198.20.0.1", false, false},
      {"8.8.8.8", false, false},
      {"::1", true, false},
      {"::", true, true},
      {"ff02::1", true, true},
      {"ff01::1", true, true},
      {"fe80::1", true, true},
      {"febf::1", true, true},
      {"fec0::1", false, false},
      {"fc00::1", true, true},
      {"fd12::1", true, true},
      {"2001:db8::1", false, false},
      {"::ffff:10.0.0.1", true, true},
      {"::ffff:127.0.0.1", true, false},
      {"::ffff:8.8.8.8", false, false},
      {"::10.0.0.1", true, true},
      {"::127.0.0.1", true, false},
      {"::8.8.8.8", false, false},
      {"64:ff9b::a00:1", true, true},
      {"64:ff9b::7f00:1", true, false},
      {"64:ff9b::808:808", false, false},
      {"not an ip", true, true},
      {"", true, true},
      {"fe80::1%eth0", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBlockedIP(c.ip, false), c.blocked) << c.ip;
    EXPECT_EQ(IsBlockedIP(c.ip, true), c.blocked_with_loopback) << c.ip << " (loopback on)";
  }
}

// The guarded client for tests: names resolve to fixed addresses, and beneath
// the guard a loopback-only net fails the test instead of opening a socket
// anywhere but 127.0.0.1.
struct GuardedClient {
  std::mutex mu;
  std::vector<std::string> dialed;  // guarded by mu
  std::shared_ptr<base::http::Client> http;

  GuardedClient(bool allow_loopback, std::vector<std::string> resolve,
                base::http::Duration total = base::http::Duration(25'000)) {
    FetchClientSettings s;
    s.resolve = std::move(resolve);
    s.total_timeout = total;
    s.inner_dial_check = [this](std::string_view ip, int) -> base::Status {
      std::lock_guard lock(mu);
      dialed.emplace_back(ip);
      if (ip != "127.0.0.1") {
        ADD_FAILURE() << "the guard let a connection to " << ip << " through";
        return base::Fail("loopback-only test net");
      }
      return base::Ok();
    };
    http = NewFetchHTTPClient(FetchGuardOptions{allow_loopback}, std::move(s));
  }

  std::vector<std::string> Dialed() {
    std::lock_guard lock(mu);
    return dialed;
  }
};

TEST(FetchHTTPClientTest, RefusesResolvedPrivateAddressesAtConnect) {
  struct Case {
    std::string host;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"private.example", "192.168.1.10"},
      {"link.example", "169.254.1.1"},
      {"loop.example", "127.0.0.2"},
      {"ula.example", "[fd00::5]"},
  };
  for (const Case& c : cases) {
    GuardedClient client(false, {c.host + ":80:" + c.address});
    auto got =
        client.http->Do(FetchGuardBg(), base::http::Request::Get("http://" + c.host + "/page"));
    ASSERT_THAT(got, Not(IsOk())) << c.host;
    std::string bare = c.address;
    if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    EXPECT_THAT(got.error().message(),
                HasSubstr("refusing to fetch a private or local address: " + bare))
        << c.host;
    EXPECT_TRUE(IsBlockedAddress(got.error())) << c.host;
    EXPECT_TRUE(client.Dialed().empty()) << c.host;
  }
}

TEST(FetchHTTPClientTest, OtherSpellingsOfLoopbackAreRefusedWhenConnecting) {
  TestServer server;
  server.On("/", Reply::Text("should not be reached"));
  for (std::string host : {"2130706433", "0x7f.1", "127.1", "127.0.0.1"}) {
    GuardedClient client(false, {});
    std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/";
    auto got = client.http->Do(FetchGuardBg(), base::http::Request::Get(url));
    ASSERT_THAT(got, Not(IsOk())) << host;
    EXPECT_TRUE(IsBlockedAddress(got.error())) << host << ": " << got.error().message();
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(FetchHTTPClientTest, RedirectsAreFollowedFourTimes) {
  TestServer server;
  for (int i = 0; i < 5; ++i) {
    server.On("/hop" + std::to_string(i),
              Reply(302).Header("Location", "/hop" + std::to_string(i + 1)));
  }
  server.On("/hop4-end", Reply::Text("four"));
  server.On("/hop5", Reply::Text("five"));
  server.On("/four0", Reply(301).Header("Location", "/hop1"));
  GuardedClient client(true, {});

  // /hop1 -> /hop2 -> /hop3 -> /hop4 -> /hop5: four redirects.
  auto four = client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/hop1")));
  ASSERT_THAT(four, IsOk());
  EXPECT_EQ(four->body, "five");

  // /hop0 ... /hop5 needs a fifth.
  auto five = client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/hop0")));
  ASSERT_THAT(five, Not(IsOk()));
  EXPECT_THAT(five.error().message(), HasSubstr("stopped after 5 redirects"));
  EXPECT_EQ(server.requests("/hop5").size(), 1u);  // only from the first chain
}

TEST(FetchHTTPClientTest, RedirectTargetsPassTheGuard) {
  TestServer server;
  server.On("/to-link-local", Reply(302).Header("Location", "http://169.254.10.20/meta"));
  server.On("/to-ftp", Reply(302).Header("Location", "ftp://files.example/"));
  const std::string other = "other.example:" + std::to_string(server.port());
  server.On("/to-other", Reply(302).Header("Location", "http://" + other + "/landing"));
  server.On("/landing", Reply::Text("landed"));
  GuardedClient client(true, {other + ":127.0.0.1"});

  auto refused =
      client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/to-link-local")));
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_THAT(refused.error().message(),
              HasSubstr("refusing to fetch a private or local address: 169.254.10.20"));
  EXPECT_TRUE(IsBlockedAddress(refused.error()));

  auto ftp = client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/to-ftp")));
  ASSERT_THAT(ftp, Not(IsOk()));
  EXPECT_THAT(ftp.error().message(), HasSubstr("\"ftp://files.example/\""));

  auto followed =
      client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/to-other")));
  ASSERT_THAT(followed, IsOk());
  EXPECT_EQ(followed->body, "landed");
  EXPECT_EQ(server.requests("/landing")[0].Header("Host"), other);
  for (const std::string& ip : client.Dialed()) EXPECT_EQ(ip, "127.0.0.1");
}

TEST(FetchHTTPClientTest, WholeExchangeLimitSpansTheHops) {
  TestServer server;
  server.On("/s0", Reply(302).Header("Location", "/s1"));
  server.On("/s1", Reply(302).Header("Location", "/s2"));
  server.On("/s2", Reply::Text("").Send("partial").Stall());
  // Long enough for the two redirects on a loaded machine running Wine: the
  // stall in the last hop must be what runs out the limit.
  GuardedClient client(true, {}, base::http::Duration(3'000));
  auto start = std::chrono::steady_clock::now();
  auto got = client.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/s0")));
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_TRUE(got.error().Is(base::ErrorKind::kTimeout)) << got.error().message();
  EXPECT_EQ(server.requests("/s2").size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

#ifndef _WIN32
// Debian's tinyproxy (a POSIX program) on loopback, for the proxy
// connection's dial check.
class Tinyproxy {
 public:
  Tinyproxy() {
    const char* bin = "/usr/bin/tinyproxy";
    if (access(bin, X_OK) != 0) return;
    port_ = base::testing::UnusedLoopbackPort();
    std::ofstream(dir_.path() / "tinyproxy.conf")
        << "Port " << port_
        << "\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\n"
           "MaxClients 8\nLogLevel Critical\nDisableViaHeader "
           "No\n";
    std::string conf = (dir_.path() / "tinyproxy.conf").string();
    std::vector<char*> argv = {const_cast<char*>(bin), const_cast<char*>("-d"),
                               const_cast<char*>("-c"), conf.data(), nullptr};
    if (posix_spawn(&pid_, bin, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return;
    }
    // Ready once it accepts connections.
    for (int i = 0; i < 200 && !Accepts(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Tinyproxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && Accepts(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool Accepts() const { return base::testing::AcceptsOnLoopback(port_); }

  pid_t pid_ = 0;
  int port_ = 0;
  base::testing::ScopedTempDir dir_{"guard-proxy"};
};

TEST(FetchHTTPClientTest, ProxyConnectionPassesTheDialCheckToo) {
  Tinyproxy proxy;
  if (!proxy.running()) GTEST_SKIP() << "tinyproxy is not installed";
  TestServer server;
  server.On("/via-proxy", Reply::Text("proxied"));
  base::testing::ScopedEnv env{{"http_proxy", nullptr}, {"HTTP_PROXY", proxy.Url().c_str()}};

  // Loopback off: the proxy itself sits on loopback, so every fetch fails.
  GuardedClient strict(false, {"public.example:80:127.0.0.1"});
  auto refused =
      strict.http->Do(FetchGuardBg(), base::http::Request::Get("http://public.example/x"));
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_THAT(refused.error().message(),
              HasSubstr("refusing to fetch a private or local address: 127.0.0.1"));

  // Loopback on: through the proxy to the fixture server.
  GuardedClient open(true, {});
  auto reached = open.http->Do(FetchGuardBg(), base::http::Request::Get(server.Url("/via-proxy")));
  ASSERT_THAT(reached, IsOk());
  EXPECT_EQ(reached->body, "proxied");
  ASSERT_EQ(server.requests("/via-proxy").size(), 1u);
  EXPECT_THAT(server.requests("/via-proxy")[0].Header("Via"), HasSubstr("tinyproxy"));
}

#endif  // _WIN32

}  // namespace
}  // namespace engine::websearch
