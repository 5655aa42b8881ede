#include "clients/agent/desktop/internal/auth/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/json/reader.h"
#include "base/testing/loopback_port.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/auth/network_error.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::auth {
namespace {

using base::testing::Reply;
using base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

base::json::Value Json(std::string_view text) { return base::json::Parse(text).value(); }

// Short enough that waiting tests stay fast; the real time-out is 30 seconds.
ClientOptions Quick(std::chrono::milliseconds timeout = 2000ms) {
  ClientOptions options;
  options.timeout = timeout;
  return options;
}

TEST(APIBaseURLTest, AddsApiOnceAndDropsOneSlash) {
  struct Case {
    std::string address;
    std::string want;
  } cases[] = {
      {"", std::string(apipath::DevelopmentServerURL()) + "/api"},
      {"https://p.example", "https://p.example/api"},
      {"https://p.example/api", "https://p.example/api"},
      {"https://p.example/api/", "https://p.example/api"},
      {"https://p.example/API/", "https://p.example/API/api"},
      {"https://p.example//", "https://p.example//api"},
      {" https://p.example ", " https://p.example /api"},
  };
  for (const Case& c : cases) EXPECT_EQ(APIBaseURL(c.address), c.want) << c.address;
  EXPECT_EQ(NewClient("http://h:1/").base_url(), "http://h:1/api");
  // An empty address is a developer's local server, never the production one.
  EXPECT_EQ(NewClient("").base_url(), std::string(apipath::DevelopmentServerURL()) + "/api");
  EXPECT_NE(NewClient("").base_url(), std::string(apipath::ProductionServerURL()) + "/api");
}

// A loopback server and a client of it.
class ServedClientTest : public ::testing::Test {
 protected:
  TestServer server_;
  Client client_ = NewClient(server_.Url(), Quick());
};

TEST_F(ServedClientTest, RegisterSendsTheRecordWithoutCredentials) {
  server_.On("/api/v1/register", Reply::Json(R"({"code":0,"message":"ok","data":null})"));
  client_.SetToken("tok");
  ASSERT_TRUE(client_.Register("li", "li@example.com", "pw<1>", "pw<1>", "123456"));
  ASSERT_EQ(server_.requests().size(), 1u);
  const base::testing::RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/register");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_FALSE(request.HasHeader("Authorization"));
  EXPECT_EQ(Json(request.body), Json(R"({"username":"li","email":"li@example.com",
      "password":"pw<1>","passwordConfirm":"pw<1>","verificationCode":"123456"})"));
  EXPECT_THAT(request.body, HasSubstr("pw\\u003c1\\u003e"));
}

TEST_F(ServedClientTest, SignInSendsTheClientNameAndReadsTheResult) {
  server_.On(
      "/api/v1/cli/login",
      Reply::Json(R"({"code":0,"message":"","data":{"token":"t1","expiresAt":"2026-01-02T03:04:05Z",
                            "username":"li","email":"li@example.com","isAdmin":true,"extra":1}})"));
  base::Result<LoginResult> result = client_.CLILogin("li", "secret");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (LoginResult{"t1", "2026-01-02T03:04:05Z", "li", "li@example.com", true}));
  const base::testing::RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/cli/login");
  EXPECT_FALSE(request.HasHeader("Authorization"));
  EXPECT_EQ(Json(request.body), Json(R"({"username":"li","password":"secret","name":"velmora"})"));
}

TEST_F(ServedClientTest, SendCodePostsOnlyTheAddress) {
  server_.On("/api/v1/cli/verification/send-code", Reply::Json(R"({"code":0})"));
  ASSERT_TRUE(client_.SendCode("li@example.com"));
  const base::testing::RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.path, "/api/v1/cli/verification/send-code");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(Json(request.body), Json(R"({"email":"li@example.com"})"));
}

TEST_F(ServedClientTest, SendCodeOutcomes) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // empty: sent
  } cases[] = {
      {"envelope ok", Reply::Json(R"({"code":0,"message":"sent"})"), ""},
      {"not an envelope", Reply::Text("OK"), ""},
      {"empty body", Reply::Text(""), ""},
      {"refusal with HTTP 200", Reply::Json(R"({"code":429,"message":"请稍后再试"})"),
       "请稍后再试"},
      {"refusal without message", Reply::Json(R"({"code":7})"), "request refused with code 7"},
      {"HTTP error", Reply::Text("rate limited", 429), "HTTP 429: rate limited"},
  };
  for (Case& c : cases) {
    server_.On("/api/v1/cli/verification/send-code", c.reply);
    base::Status sent = client_.SendCode("a@b.c");
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << c.name << ": " << sent.error().message();
    } else {
      ASSERT_FALSE(sent) << c.name;
      EXPECT_EQ(sent.error().message(), c.error) << c.name;
    }
  }
}

TEST_F(ServedClientTest, RolesSendsTheTokenAndKeepsNonBlankSlugs) {
  server_.On("/api/v1/user",
             Reply::Json(R"({"code":0,"data":{"username":"li","roles":[{"slug":"  "},
                            {"slug":" teacher "},{"slug":""},{"name":"x"},{"slug":"Admin"}]}})"));
  client_.SetToken("tok-1");
  base::Result<std::vector<std::string>> slugs = client_.Roles();
  ASSERT_TRUE(slugs) << slugs.error().message();
  EXPECT_THAT(*slugs, ElementsAre("teacher", "Admin"));
  const base::testing::RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/v1/user");
  EXPECT_EQ(request.Header("Authorization"), "Bearer tok-1");
  EXPECT_TRUE(request.body.empty());
}

TEST_F(ServedClientTest, RolesOfAnAccountWithoutRolesIsAnEmptyList) {
  for (const char* body : {R"({"code":0,"data":{"username":"li"}})", R"({"code":0,"data":null})",
                           R"({"code":0,"data":{"roles":[]}})"}) {
    server_.On("/api/v1/user", Reply::Json(body));
    client_.SetToken("t");
    base::Result<std::vector<std::string>> slugs = client_.Roles();
    ASSERT_TRUE(slugs) << body << ": " << slugs.error().message();
    EXPECT_THAT(*slugs, IsEmpty()) << body;
  }
}

TEST_F(ServedClientTest, BlankOrBrokenTokenSendsNothing) {
  for (const char* token : {"", "   ", "\t\n"}) {
    client_.SetToken(token);
    base::Result<std::vector<std::string>> slugs = client_.Roles();
    ASSERT_FALSE(slugs);
    EXPECT_EQ(slugs.error().message(), "not signed in");
  }
  client_.SetToken("tok\r\nX-Injected: 1");
  EXPECT_FALSE(client_.Roles());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ServedClientTest, RegisterRefusals) {
  struct Case {
    const char* body;
    int status;
    std::string error;
  } cases[] = {
      {R"({"code":1,"message":"注册失败","data":"用户名已存在"})", 200, "注册失败：用户名已存在"},
      {R"({"code":1,"message":"注册失败","data":"注册失败"})", 200, "注册失败"},
      {R"({"code":1,"message":"注册失败","data":null})", 200, "注册失败"},
      {R"({"code":1,"message":"注册失败","data":{"field":"email"}})", 200, "注册失败"},
      {R"({"code":1,"message":"注册失败","data":""})", 200, "注册失败"},
      {R"({"code":1,"message":"注册失败"})", 200, "注册失败"},
      {R"({"code":1,"message":"","data":"验证码错误"})", 200, "：验证码错误"},
      {R"({"code":3})", 200, "request refused with code 3"},
      {"upstream down", 502, "HTTP 502: upstream down"},
  };
  for (const Case& c : cases) {
    server_.On("/api/v1/register", Reply::Json(c.body, c.status));
    base::Status registered = client_.Register("u", "e", "p", "p", "c");
    ASSERT_FALSE(registered) << c.body;
    EXPECT_EQ(registered.error().message(), c.error) << c.body;
  }
  server_.On("/api/v1/register", Reply::Text("<html>portal</html>"));
  base::Status not_json = client_.Register("u", "e", "p", "p", "c");
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().Is(base::ErrorKind::kParse)) << not_json.error().message();
}

TEST_F(ServedClientTest, SignInRefusals) {
  struct Case {
    const char* body;
    int status;
    std::string prefix;
  } cases[] = {
      {R"({"code":401,"message":"用户名或密码错误"})", 200, "用户名或密码错误"},
      {R"({"code":0,"message":"ok"})", 200, "parse login data: "},
      {R"({"code":0,"data":null})", 200, "parse login data: the reply holds no token"},
      {R"({"code":0,"data":{"token":""}})", 200, "parse login data: the reply holds no token"},
      {R"({"code":0,"data":{"token":5}})", 200, "parse login data: "},
      {R"({"code":0,"data":[1]})", 200, "parse login data: "},
      {R"({"code":"0","data":{"token":"t"}})", 200, ""},
      {"denied", 403, "HTTP 403: denied"},
  };
  for (const Case& c : cases) {
    server_.On("/api/v1/cli/login", Reply::Json(c.body, c.status));
    base::Result<LoginResult> result = client_.CLILogin("u", "p");
    ASSERT_FALSE(result) << c.body;
    EXPECT_THAT(result.error().message(), StartsWith(c.prefix)) << c.body;
  }
}

TEST_F(ServedClientTest, RolesRefusals) {
  struct Case {
    const char* body;
    int status;
    std::string prefix;
  } cases[] = {
      {"token expired", 401, "HTTP 401: token expired"},
      {"<html>", 200, "parse profile: "},
      {R"({"code":40101,"message":"登录已过期"})", 200, "登录已过期"},
      {R"({"code":0})", 200, "parse profile data: "},
      {R"({"code":0,"data":{"roles":"admin"}})", 200, "parse profile data: "},
      {R"({"code":0,"data":{"roles":[{"slug":1}]}})", 200, "parse profile data: "},
  };
  client_.SetToken("t");
  for (const Case& c : cases) {
    server_.On("/api/v1/user", Reply::Json(c.body, c.status));
    base::Result<std::vector<std::string>> slugs = client_.Roles();
    ASSERT_FALSE(slugs) << c.body;
    EXPECT_THAT(slugs.error().message(), StartsWith(c.prefix)) << c.body;
  }
}

TEST_F(ServedClientTest, ErrorTextsQuoteOnlyAShortPrefixOfTheBody) {
  std::string page(100'000, 'x');
  server_.On("/api/v1/user", Reply::Text(page, 500));
  client_.SetToken("t");
  base::Result<std::vector<std::string>> slugs = client_.Roles();
  ASSERT_FALSE(slugs);
  EXPECT_THAT(slugs.error().message(), StartsWith("HTTP 500: xxxx"));
  EXPECT_LT(slugs.error().message().size(), 600u);
}

TEST(AccountClientCapTest, ReplyBeyondTheCapIsNotTakenWhole) {
  TestServer server;
  std::string roles(5000, ' ');
  server.On("/api/v1/user",
            Reply::Json(R"({"code":0,"data":{"roles":[{"slug":"teacher"}]}})" + roles));
  ClientOptions options = Quick();
  options.max_reply_bytes = 40;
  Client client = NewClient(server.Url(), options);
  client.SetToken("t");
  base::Result<std::vector<std::string>> slugs = client.Roles();
  ASSERT_FALSE(slugs);
  EXPECT_THAT(slugs.error().message(), StartsWith("parse profile: "));
}

TEST(AccountClientRedirectTest, CredentialsNeverFollowARedirectToAnotherServer) {
  TestServer other;
  other.On("/api/v1/user", Reply::Json(R"({"code":0,"data":{"roles":[]}})"));
  TestServer server;
  server.On("/api/v1/user", Reply(307).Header("Location", other.Url("/api/v1/user")));
  server.On("/api/v1/cli/login", Reply(307).Header("Location", other.Url("/api/v1/cli/login")));
  Client client = NewClient(server.Url(), Quick());
  client.SetToken("secret-token");

  base::Result<std::vector<std::string>> slugs = client.Roles();
  ASSERT_FALSE(slugs);
  EXPECT_THAT(slugs.error().message(), HasSubstr("redirect to another server refused"));
  EXPECT_FALSE(client.CLILogin("u", "password"));
  EXPECT_EQ(other.request_count(), 0u);
}

TEST(AccountClientRedirectTest, HopOnTheSameServerIsFollowed) {
  TestServer server;
  server.On("/api/v1/user", Reply(302).Header("Location", "/api/v2/user"));
  server.On("/api/v2/user", Reply::Json(R"({"code":0,"data":{"roles":[{"slug":"admin"}]}})"));
  Client client = NewClient(server.Url(), Quick());
  client.SetToken("t");
  base::Result<std::vector<std::string>> slugs = client.Roles();
  ASSERT_TRUE(slugs) << slugs.error().message();
  EXPECT_THAT(*slugs, ElementsAre("admin"));
}

// Real transport failures, each with the Chinese message and the hint.
TEST(AccountClientNetworkTest, ClosedPortIsARefusedConnection) {
  std::string address = "http://127.0.0.1:" + std::to_string(base::testing::UnusedLoopbackPort());
  Client client = NewClient(address, Quick());
  base::Status sent = client.SendCode("a@b.c");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(),
            "连接被拒绝 \"" + address + "/api\"（端口未监听或服务未启动）" + NetworkHint());
  EXPECT_TRUE(sent.error().Is(base::ErrorKind::kNetwork));
}

TEST(AccountClientNetworkTest, UnresolvableNameIsADnsError) {
  Client client = NewClient("http://zk-account-test.invalid", Quick(5000ms));
  base::Result<LoginResult> result = client.CLILogin("u", "p");
  ASSERT_FALSE(result);
  if (result.error().Is(base::ErrorKind::kTimeout)) {
    GTEST_SKIP() << "the name service did not answer: " << result.error().message();
  }
  EXPECT_EQ(result.error().message(),
            "无法解析域名 \"http://zk-account-test.invalid/api\"（DNS 错误）" + NetworkHint());
}

TEST(AccountClientNetworkTest, SilentServerIsATimeOut) {
  TestServer server;
  server.On("/api/v1/user", Reply().WithholdHeaders());
  Client client = NewClient(server.Url(), Quick(200ms));
  client.SetToken("t");
  auto start = std::chrono::steady_clock::now();
  base::Result<std::vector<std::string>> slugs = client.Roles();
  ASSERT_FALSE(slugs);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the headers never come
  EXPECT_EQ(slugs.error().message(),
            "连接超时 \"" + server.Url() + "/api\"（网络不通或服务无响应）" + NetworkHint());
}

TEST(AccountClientNetworkTest, OtherFailuresKeepTheirCause) {
  TestServer server;
  server.On("/api/v1/cli/login", Reply().ResetBeforeHeaders());
  Client client = NewClient(server.Url(), Quick());
  base::Result<LoginResult> result = client.CLILogin("u", "p");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("网络请求失败 \"" + server.Url() + "/api\": "));
  EXPECT_THAT(result.error().message(), HasSubstr(NetworkHint()));
  ASSERT_NE(result.error().cause(), nullptr);
}

TEST(AccountClientNetworkTest, AddressShownWithoutUserNameAndPassword) {
  std::string address =
      "http://admin:hunter2@127.0.0.1:" + std::to_string(base::testing::UnusedLoopbackPort());
  Client client = NewClient(address, Quick());
  base::Status sent = client.SendCode("a@b.c");
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message(), Not(HasSubstr("hunter2")));
  EXPECT_THAT(sent.error().message(), StartsWith("连接被拒绝 \"http://127.0.0.1:"));
}

TEST(NetworkErrorTest, ClassifiesByTheCausesText) {
  struct Case {
    base::Error cause;
    std::string prefix;
  } cases[] = {
      {base::Error("dial tcp: lookup h: no such host"),
       "无法解析域名 \"https://h/api\"（DNS 错误）"},
      {base::Error("LookupHost failed"), "无法解析域名 "},
      {base::Error("dial tcp 1.2.3.4:80: connect: connection refused"), "连接被拒绝 "},
      {base::Error("i/o timeout"), "连接超时 "},
      {base::Error("context deadline exceeded"), "连接超时 "},
      {base::Error("request timed out", base::ErrorKind::kTimeout), "连接超时 "},
      {base::Error("tls: bad certificate"),
       "网络请求失败 \"https://h/api\": tls: bad certificate\n\n"},
  };
  for (const Case& c : cases) {
    base::Error e = ClassifyNetworkError(c.cause, "https://h/api");
    EXPECT_THAT(e.message(), StartsWith(c.prefix)) << c.cause.message();
    EXPECT_THAT(e.message(), ::testing::EndsWith(NetworkHint()));
  }
  EXPECT_THAT(ClassifyNetworkError(base::Error("x"), "").message(),
              StartsWith("网络请求失败 \"<未设置>\""));
}

TEST(NetworkErrorTest, HintBlockLayout) {
  std::string hint = NetworkHint();
  EXPECT_THAT(hint, StartsWith("\n\n请确认：\n  1. 后端服务已启动（如 "));
  EXPECT_THAT(hint, HasSubstr("）\n  2. 地址正确，开发环境通常为 " +
                              std::string(apipath::DevelopmentServerURL()) + "\n"));
  EXPECT_THAT(hint, ::testing::EndsWith("\n  3. 网络连通（如果是远程服务器，检查 DNS 和防火墙）"));
}

}  // namespace
}  // namespace desktop::auth
