/*
 * Exercises Client against scripted servers on loopback: what goes over the wire, how replies
 * stream, how failures map to error kinds, and how redirects, proxies and dial checks behave. Most
 * tests script a path on a TestServer, send a request through Do or Open, then compare the result
 * with the requests the server recorded. Scripts that hold or stall the reply create the waits
 * that time-outs and cancellation must end. Time checks use wide upper bounds, so that a loaded
 * machine does not fail them while a hang still does.
 */
#include "base/http/client.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/http/url.h"
#include "base/process/environment.h"
#include "base/testing/loopback_port.h"
#include "base/testing/raw_socket.h"
#include "base/testing/test_server.h"

namespace base::http {
namespace {

using ::base::testing::CloseSocket;
using ::base::testing::RawSocket;
using ::base::testing::RecordedRequest;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

Context Bg() { return Context::Background(); }

// A port on 127.0.0.1 where nothing listens.

// Reads the stream to its end or first error; the error (if any) is returned.
struct Drained {
  // Keeps what arrived before a failure too, which lets the failure table check partial bodies.
  std::string body;
  std::optional<Error> error;
};
Drained Drain(ResponseStream& stream) {
  Drained out;
  while (true) {
    // Sets no wait of its own, so a stalled stream ends only through the client's time-outs, the
    // context or the connection.
    auto piece = stream.Read();
    if (!piece) {
      out.error = piece.error();
      return out;
    }
    if (piece->kind == ResponseStream::Piece::Kind::kEnd) return out;
    // Copied at once, as the view is valid only until the next call on the stream.
    out.body.append(piece->data);
  }
}

TEST(ClientTest, DoSendsTheRequestAsGivenAndReadsTheReply) {
  TestServer server;
  server.On("/v1/things", Reply::Json(R"({"ok":true})", 201).Header("X-Reply", "yes"));
  Client client;
  Request req = Request::Post(server.Url("/v1/things?q=1"), R"({"a":1})", "application/json");
  // Written in lower case and looked up as "Authorization" on the server, so the match must not
  // depend on case.
  req.headers.Set("authorization", "Bearer k");
  auto resp = client.Do(Bg(), req);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // success.
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, R"({"ok":true})");
  EXPECT_EQ(resp->headers.GetOr("x-reply"), "yes");
  EXPECT_EQ(resp->headers.GetOr("Content-Type"), "application/json");

  auto requests = server.requests();
  // Exactly one request: no probe and no repeat. ASSERT stops the test before requests[0] is used
  // on an empty list.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/things");
  EXPECT_EQ(r.query, "q=1");
  EXPECT_EQ(r.body, R"({"a":1})");
  EXPECT_EQ(r.Header("Authorization"), "Bearer k");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // Nothing the caller did not ask for.
  EXPECT_FALSE(r.HasHeader("Accept"));
  EXPECT_FALSE(r.HasHeader("User-Agent"));
}

// A body given without a content type must go out without one. Left to itself, libcurl labels a
// body set through its POST-fields option as form data.
TEST(ClientTest, MethodsWithoutDefaultContentType) {
  TestServer server;
  server.On("/r", Reply::Text("ok"));
  Client client(ClientOptions{.user_agent = "zk-test/1"});
  for (const char* method : {"PUT", "PATCH", "DELETE"}) {
    Request req{method, server.Url("/r"), {}, "body", {}};
    auto resp = client.Do(Bg(), req);
    ASSERT_TRUE(resp) << method << ": " << resp.error().message();
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.body, "body") << r.method;
    EXPECT_FALSE(r.HasHeader("Content-Type")) << r.method;
    EXPECT_EQ(r.Header("User-Agent"), "zk-test/1");
  }
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[2].method, "DELETE");
}

// The request head exactly as it went over the wire, read by a bare socket
// (the fixture server's parser drops fields with empty values).
std::string RawRequestHead(Client& client, Request req) {
  RawSocket listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, so the system picks a free one; getsockname reads it back below.
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  // Listening starts before the thread does, so the client can connect even if accept has not run
  // yet.
  listen(listener, 1);
  base::testing::SocketLength len = sizeof(addr);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string head;
  std::thread server([&] {
    RawSocket fd = accept(listener, nullptr, nullptr);
    char buf[4096];
    // Searches all the bytes gathered so far, since the blank line that ends the head may be split
    // between two recv calls.
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto n = recv(fd, buf, sizeof(buf), 0);
      // Zero means the client closed and a negative value an error; either way no more will come.
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // A 204 has no body, so the client is done as soon as this head arrives.
    std::string reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    send(fd, reply.data(), static_cast<int>(reply.size()), 0);
    CloseSocket(fd);
  });
  req.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + req.url;
  auto resp = client.Do(Bg(), req);
  // The thread writes head through a reference; joining first makes it complete and free of races
  // when read below.
  server.join();
  CloseSocket(listener);
  EXPECT_TRUE(resp) << resp.error().message();
  // Keeps the line break of the last header, so that a test can match any header as a whole line
  // ending in \r\n.
  return head.substr(0, head.find("\r\n\r\n") + 2);
}

TEST(ClientTest, EmptyHeaderValuesAreSentEmpty) {
  Client client;
  Request req = Request::Get("/x");
  req.headers.Set("X-Empty", "");
  req.headers.Set("X-Full", "v");
  std::string head = RawRequestHead(client, req);
  // In libcurl's header list a bare "Name:" removes a header, and "Name;" is the form that sends
  // it without a value. The line must therefore appear, with nothing after the colon.
  EXPECT_THAT(head, HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nX-Full: v\r\n"));
  // The request line carries only the path; the host belongs in the Host header when no proxy is
  // used.
  EXPECT_THAT(head, StartsWith("GET /x HTTP/1.1\r\n"));
}

TEST(ClientTest, MultipartUpload) {
  TestServer server;
  server.On("/upload", Reply::Text("stored"));
  Client client;
  Request req{"POST", server.Url("/upload"), {}, "", {}};
  req.headers.Set("Content-Type", "text/plain");  // replaced by the multipart type
  // The length is given because the content holds a zero byte, where a plain C string would end:
  // 0x89, P, N, G, 0 and 1 make 6.
  req.multipart = {{"file", std::string("\x89PNG\0\1", 6), "page.png", "image/png"},
                   {"kind", "homework", "", ""}};
  auto resp = client.Do(Bg(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  auto r = server.requests().at(0);
  EXPECT_THAT(r.Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  // Part gives a pointer, so the test must stop here if the part is missing, before it is
  // dereferenced.
  ASSERT_NE(r.Part("file"), nullptr);
  EXPECT_EQ(r.Part("file")->content, std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(r.Part("file")->filename, "page.png");
  EXPECT_EQ(r.Part("file")->content_type, "image/png");
  ASSERT_NE(r.Part("kind"), nullptr);
  EXPECT_EQ(r.Part("kind")->content, "homework");
}

TEST(ClientTest, StreamHandsOverBytesAsTheyArrive) {
  TestServer server;
  // Hold stops the script until Release is called with the same name, so "first" has to reach the
  // reader while the body is still unfinished.
  server.On("/s", Reply::EventStream().Send("first").Hold("rest").Send("second"));
  Client client;
  auto stream = client.Open(Bg(), Request::Get(server.Url("/s")));
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ((*stream)->status(), 200);
  EXPECT_EQ((*stream)->headers().GetOr("Content-Type"), "text/event-stream");
  // The server holds the rest: a client that waited for more would see its
  // own wait run out instead.
  auto piece = (*stream)->Read(std::chrono::seconds(30));
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->kind, ResponseStream::Piece::Kind::kData);
  // Must be compared before Drain runs, because the next read invalidates the view.
  EXPECT_EQ(piece->data, "first");
  server.Release("rest");
  Drained rest = Drain(**stream);
  EXPECT_FALSE(rest.error);
  EXPECT_EQ(rest.body, "second");
}

TEST(ClientTest, ReadWithItsOwnWaitCanBeRepeated) {
  TestServer server;
  server.On("/s", Reply::EventStream().Send("a").Hold("b").Send("b"));
  Client client;
  auto stream = client.Open(Bg(), Request::Get(server.Url("/s")));
  ASSERT_TRUE(stream);
  // Takes the only piece sent so far, so the reads in the loop have nothing to find.
  auto a = (*stream)->Read(std::chrono::seconds(30));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data, "a");
  // Runs twice to show that an expired wait leaves the stream usable, rather than working just
  // once.
  for (int i = 0; i < 2; ++i) {
    auto start = Clock::now();
    auto waited = (*stream)->Read(milliseconds(20));
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->kind, ResponseStream::Piece::Kind::kWaitExpired);
    // Only a lower bound: the read must not give up early, while how late it returns depends on
    // the machine.
    EXPECT_GE(Clock::now() - start, milliseconds(20));
  }
  server.Release("b");
  Drained rest = Drain(**stream);
  EXPECT_FALSE(rest.error);
  EXPECT_EQ(rest.body, "b");
}

TEST(ClientTest, IdleLimitSpansReadsThatGaveUpOnTheirOwnWait) {
  TestServer server;
  server.On("/s", Reply::EventStream().Send("x").Stall());
  // Each read below waits 20 ms, so about five must expire before the 100 ms are used up. A limit
  // that restarted with every read would never be reached.
  Client client(ClientOptions{.idle_read_timeout = milliseconds(100)});
  auto stream = client.Open(Bg(), Request::Get(server.Url("/s")));
  ASSERT_TRUE(stream);
  // Takes the single piece, after which the server stays silent and the idle time can build up.
  ASSERT_EQ((*stream)->Read()->data, "x");
  auto start = Clock::now();
  std::optional<Error> error;
  // Without the limit spanning the reads this would go on for 10 s.
  for (int i = 0; i < 500 && !error; ++i) {
    auto piece = (*stream)->Read(milliseconds(20));
    if (!piece) error = piece.error();
  }
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->Is(ErrorKind::kTimeout));
  // Half of the 10 s the loop would take if the limit did not work.
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
}

// One row of the table: what the server does, how the client is set up, and the error and partial
// body that must result.
struct FailureCase {
  std::string name;
  Reply reply;
  ClientOptions options;
  ErrorKind kind;
  std::string text;         // part of the error text
  std::string body_before;  // what the stream delivered before the failure
  // Far above the limits under test, far below a stalled script's forever.
  milliseconds at_most{10'000};
};

TEST(ClientTest, TransportFailuresMapToKinds) {
  // The streamed cap case sends 10 and then 10 bytes under a cap of 16. The first piece passes;
  // the second would make 20 and fails, so exactly the first ten bytes are delivered.
  const FailureCase cases[] = {
      {"headers withheld past the header time-out", Reply::Text("late").WithholdHeaders(),
       ClientOptions{.response_header_timeout = milliseconds(60)}, ErrorKind::kTimeout,
       "timeout awaiting response headers", ""},
      {"silence past the idle limit", Reply::EventStream().Send("x").Stall(),
       ClientOptions{.idle_read_timeout = milliseconds(60)}, ErrorKind::kTimeout,
       "no data received for 60ms", "x"},
      // Both pieces must come within the limit even on a loaded machine: under
      // Wine with every core busy, connecting alone took a few hundred ms.
      {"overall time-out", Reply::EventStream().Send("x").Pause(milliseconds(30)).Send("y").Stall(),
       ClientOptions{.total_timeout = milliseconds(2000)}, ErrorKind::kTimeout, "request timed out",
       "xy"},
#ifndef _WIN32
      // The Windows test server ends a connection before it can reset it
      // (base/testing/connection_socket_windows.cpp).
      {"reset mid-body", Reply::EventStream().Send("part").Pause(milliseconds(30)).Reset(),
       ClientOptions{}, ErrorKind::kNetwork, "reset", "part"},
#endif
      {"connection closed inside a fixed-length body",
       Reply(200).ContentLength(100).Send("part").Close(), ClientOptions{},
       ErrorKind::kUnexpectedEof, "unexpected EOF", "part"},
      {"connection closed inside a chunked body", Reply::EventStream().Send("part").Close(),
       ClientOptions{}, ErrorKind::kUnexpectedEof, "unexpected EOF", "part"},
      {"connection closed before any reply", Reply().CloseBeforeHeaders(), ClientOptions{},
       ErrorKind::kNetwork, "", ""},
      {"connection reset before any reply", Reply().ResetBeforeHeaders(), ClientOptions{},
       ErrorKind::kNetwork, "", ""},
      {"body past the byte cap (announced length)", Reply::Text(std::string(64, 'z')),
       ClientOptions{.max_body_bytes = 16}, ErrorKind::kTooLarge, "", ""},
      {"body past the byte cap (streamed)",
       Reply::EventStream()
           .Send(std::string(10, 'a'))
           .Pause(milliseconds(20))
           .Send(std::string(10, 'b')),
       ClientOptions{.max_body_bytes = 16}, ErrorKind::kTooLarge, "exceeds 16 bytes",
       std::string(10, 'a')},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and client for each case, so no pooled connection or recorded request carries
    // over.
    TestServer server;
    server.On("/x", c.reply);
    Client client(c.options);
    auto start = Clock::now();
    auto stream = client.Open(Bg(), Request::Get(server.Url("/x")));
    std::optional<Error> error;
    std::string body;
    // Failures before the headers are in come out of Open and later ones out of the stream; both
    // must meet the same checks.
    if (!stream) {
      error = stream.error();
    } else {
      Drained d = Drain(**stream);
      error = d.error;
      body = d.body;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Is(c.kind)) << error->message();
    EXPECT_THAT(error->message(), HasSubstr(c.text));
    // The method and URL must lead the text whichever of the two calls failed.
    EXPECT_THAT(error->message(), StartsWith("GET \"" + server.Url("/x") + "\": "));
    EXPECT_EQ(body, c.body_before);
    EXPECT_LT(Clock::now() - start, c.at_most);
  }
}

TEST(ClientTest, ConnectionRefusedIsANetworkError) {
  Client client;
  // Nobody listens on this port, so the connection attempt itself fails; that must count as a
  // network error and not as a time-out.
  auto resp = client.Do(
      Bg(), Request::Get("http://127.0.0.1:" + std::to_string(base::testing::UnusedLoopbackPort()) +
                         "/"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrorKind::kNetwork)) << resp.error().message();
}

TEST(ClientTest, InvalidUrlFailsBeforeAnythingIsSent) {
  Client client;
  // One has no scheme, one a scheme other than http or https, and one no host. Open parses the URL
  // before it creates a transfer, so none of them gets as far as a connection.
  for (const char* url : {"not a url", "ftp://127.0.0.1/x", "/relative"}) {
    auto resp = client.Do(Bg(), Request::Get(url));
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().Is(ErrorKind::kInvalidArgument)) << resp.error().message();
  }
}

TEST(ClientTest, CancellationStopsAWaitingReadAtOnce) {
  // The two runs block in different calls: with headers withheld, Open waits; otherwise Open
  // returns and Drain waits.
  for (bool during_headers : {false, true}) {
    SCOPED_TRACE(during_headers ? "while waiting for headers" : "while reading the body");
    TestServer server;
    server.On("/x", during_headers ? Reply::Text("x").WithholdHeaders()
                                   : Reply::EventStream().Send("x").Stall());
    Client client;
    auto [ctx, cancel] = Bg().WithCancel();
    // The init-capture gives the thread its own copy of cancel.
    std::thread canceller([&, cancel = cancel] {
      // Leaves time for the request to get into its wait. If the machine is slower, Open fails
      // instead of Drain, and the checks still hold.
      std::this_thread::sleep_for(milliseconds(50));
      cancel();
    });
    auto start = Clock::now();
    std::optional<Error> error;
    auto stream = client.Open(ctx, Request::Get(server.Url("/x")));
    if (!stream) {
      error = stream.error();
    } else {
      error = Drain(**stream).error;
    }
    // Joined before the first ASSERT: returning from the test with a joinable thread would
    // terminate the program.
    canceller.join();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->Is(ErrorKind::kCanceled)) << error->message();
    EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // the script stalls forever
    // The connection is gone too, not just the read.
    EXPECT_TRUE(server.WaitForDisconnects(1, milliseconds(2000)));
  }
}

TEST(ClientTest, ContextDeadlineEndsTheExchange) {
  TestServer server;
  server.On("/x", Reply::EventStream().Send("x").Stall());
  Client client;
  auto [ctx, cancel] = Bg().WithTimeout(milliseconds(100));
  // Slow machines may reach the deadline before the headers; either way the
  // exchange ends with the context's error.
  std::optional<Error> error;
  auto stream = client.Open(ctx, Request::Get(server.Url("/x")));
  if (!stream) {
    error = stream.error();
  } else {
    error = Drain(**stream).error;
  }
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->Is(ErrorKind::kDeadlineExceeded)) << error->message();
  // IsCanceled covers deadlines as well, although their kind differs from kCanceled.
  EXPECT_TRUE(error->IsCanceled());
}

TEST(ClientTest, RedirectPolicies) {
  TestServer server;
  server.On("/old", Reply(302).Header("Location", "/new"));
  server.On("/keep", Reply(307).Header("Location", "/new"));
  server.On("/new", Reply::Text("arrived"));
  // Points at itself, so only a limit or the hook can end the chain.
  server.On("/loop", Reply(302).Header("Location", "/loop"));

  Client follow;
  Request post = Request::Post(server.Url("/old"), "payload", "text/plain");
  post.headers.Set("Authorization", "Bearer k");
  auto resp = follow.Do(Bg(), post);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "arrived");
  // The reply reports the address that answered, not the one first asked for.
  EXPECT_EQ(resp->url, server.Url("/new"));
  auto reqs = server.requests("/new");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");  // a 302 after a POST becomes a GET
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer k");  // same host

  // Only the address changes; body and headers are still those set above, since Do takes the
  // request by const reference.
  post.url = server.Url("/keep");
  ASSERT_TRUE(follow.Do(Bg(), post));
  reqs = server.requests("/new");
  // The server keeps earlier records, so index 0 is the GET from before and index 1 is this
  // request.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "POST");  // a 307 keeps method and body
  EXPECT_EQ(reqs[1].body, "payload");

  auto looped = follow.Do(Bg(), Request::Get(server.Url("/loop")));
  ASSERT_FALSE(looped);
  // The default max_redirects is 10: ten hops are followed, and the next redirect reply ends the
  // request.
  EXPECT_THAT(looped.error().message(), HasSubstr("stopped after 10 redirects"));

  Client refuse(ClientOptions{.redirects = RedirectPolicy::kRefuse});
  auto refused = refuse.Do(Bg(), Request::Get(server.Url("/old")));
  // With kRefuse a redirect is a normal reply and not an error.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 302);
  EXPECT_EQ(refused->headers.GetOr("Location"), "/new");

  std::vector<RedirectInfo> asked;
  Client ask(ClientOptions{.redirects = RedirectPolicy::kAsk,
                           .redirect_hook = [&](const RedirectInfo& info) -> Status {
                             asked.push_back(info);
                             // Allows the first hop (hops 0) and refuses the second (hops 1).
                             // "/old" needs one hop and succeeds; "/loop" is stopped when it
                             // redirects again.
                             if (info.hops >= 1)
                               return Fail("too far", ErrorKind::kInvalidArgument);
                             return Ok();
                           }});
  auto one = ask.Do(Bg(), Request::Get(server.Url("/old")));
  ASSERT_TRUE(one);
  // Asked once only, because "/new" does not redirect.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].status, 302);
  EXPECT_EQ(asked[0].from_url, server.Url("/old"));
  EXPECT_EQ(asked[0].to_url, server.Url("/new"));
  EXPECT_EQ(asked[0].method, "GET");
  auto stopped = ask.Do(Bg(), Request::Get(server.Url("/loop")));
  ASSERT_FALSE(stopped);
  // The kind and text of the hook's error both survive the context the client adds around them.
  EXPECT_TRUE(stopped.error().Is(ErrorKind::kInvalidArgument));
  EXPECT_THAT(stopped.error().message(), HasSubstr("too far"));
}

TEST(ClientTest, CredentialsDoNotFollowARedirectToAnotherHost) {
  TestServer target;
  target.On("/land", Reply::Text("ok"));
  TestServer origin;
  // Uses the name localhost and the other server's port, so the hop leaves the origin although it
  // stays on this machine.
  origin.On("/go", Reply(302).Header(
                       "Location", "http://localhost:" + std::to_string(target.port()) + "/land"));
  Client client;
  Request req = Request::Get(origin.Url("/go"));
  req.headers.Set("Authorization", "Bearer secret");
  req.headers.Set("X-Other", "kept");
  auto resp = client.Do(Bg(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  auto landed = target.requests("/land");
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_FALSE(landed[0].HasHeader("Authorization"));
  // Dropping credentials must not touch unrelated headers.
  EXPECT_EQ(landed[0].Header("X-Other"), "kept");
}

// Every redirect status, to another port of the same host and to the same
// origin: the credentials travel only to the origin they were meant for.
TEST(ClientTest, CredentialsGoOnlyToTheOriginTheyWereMeantFor) {
  TestServer origin;
  TestServer other_port;
  origin.On("/land", Reply::Text("ok"));
  other_port.On("/land", Reply::Text("ok"));
  const char* kCredentials[] = {"Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key",
                                "Api-Key"};
  Client client;
  // Five statuses times two targets make ten runs. The POST becomes a GET for 301, 302 and 303 and
  // stays a POST for 307 and 308, so both kinds of hop are covered.
  for (int status : {301, 302, 303, 307, 308}) {
    for (bool same_origin : {false, true}) {
      SCOPED_TRACE(fmt::format("{} to the {}", status, same_origin ? "same origin" : "other port"));
      TestServer& target = same_origin ? origin : other_port;
      // The servers serve all ten runs and keep their records, so each run checks for one more
      // than before.
      size_t before = target.requests("/land").size();
      std::string path = fmt::format("/go-{}", status);
      // Both runs for a status use the same path; registering it again must point it at the new
      // target.
      origin.On(path, Reply(status).Header("Location", target.Url("/land")));
      Request req = Request::Post(origin.Url(path), "{}", "application/json");
      for (const char* name : kCredentials) req.headers.Set(name, "secret");
      req.headers.Set("X-Other", "kept");
      auto resp = client.Do(Bg(), req);
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(resp->body, "ok");
      auto landed = target.requests("/land");
      ASSERT_EQ(landed.size(), before + 1);
      for (const char* name : kCredentials) {
        // One check for both directions: present on the same origin, absent on the other port.
        EXPECT_EQ(landed.back().HasHeader(name), same_origin) << name;
      }
      EXPECT_EQ(landed.back().Header("X-Other"), "kept");
    }
  }
}

// Hosts compare without regard to case, and a missing port counts as the scheme's default, so
// https with no port equals 443. A move from http to https passes only between the default ports:
// 8080 to 8080 does not. An address that cannot be parsed matches nothing.
TEST(SameServerTest, OnlyTheSameOriginOrItsHttpsForm) {
  struct Case {
    const char* from;
    const char* to;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
      {"https://api.example/a", "https://API.example:443/b", true},
      {"http://api.example/a", "https://api.example/b", true},  // upgrade, default ports
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"https://api.example/a", "http://api.example/a", false},  // never downgraded
      {"https://api.example:8443/a", "http://api.example:8443/a", false},
      {"http://api.example:8080/a", "https://api.example:8080/a", false},
      {"http://api.example/a", "https://api.example:8443/a", false},
      {"https://api.example/a", "https://cdn.example/a", false},
      {"https://api.example/a", "https://api.example.evil/a", false},
      {"https://api.example/a", "not a url", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameServer(c.from, c.to), c.same) << c.from << " -> " << c.to;
}

TEST(ClientTest, DialCheckSeesTheResolvedAddressFirst) {
  TestServer server;
  server.On("/x", Reply::Text("ok"));
  // The hook appends through a reference, so this is declared before the client and outlives it.
  std::vector<std::pair<std::string, int>> seen;
  Client allow(ClientOptions{.dial_check = [&](std::string_view ip, int port) -> Status {
    seen.emplace_back(std::string(ip), port);
    return Ok();
  }});
  ASSERT_TRUE(allow.Do(Bg(), Request::Get(server.Url("/x"))));
  ASSERT_FALSE(seen.empty());
  // Looks at the last entry, since the test does not fix how often the hook is called.
  EXPECT_EQ(seen.back().first, "127.0.0.1");
  EXPECT_EQ(seen.back().second, server.port());

  Client deny(ClientOptions{.dial_check = [](std::string_view ip, int) -> Status {
    return Fail("address " + std::string(ip) + " is not allowed", ErrorKind::kInvalidArgument);
  }});
  auto resp = deny.Do(Bg(), Request::Get(server.Url("/x")));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrorKind::kInvalidArgument));
  EXPECT_THAT(resp.error().message(), HasSubstr("address 127.0.0.1 is not allowed"));
  // This is the request from the allowing client; a count of 2 would mean the check ran after the
  // data was sent.
  EXPECT_EQ(server.requests().size(), 1u);  // the denied request never arrived
}

TEST(ClientTest, ProxyModes) {
  TestServer proxy;
  // A proxy is asked for addresses of other servers, so it answers whatever is requested instead
  // of one scripted path.
  proxy.Fallback([](const RecordedRequest&) { return Reply::Text("via proxy"); });
  TestServer direct;
  direct.On("/x", Reply::Text("direct"));

  // The environment names a proxy; a direct client ignores it.
  base::process::SetEnv("http_proxy", proxy.Url());
  // Cleared in both spellings, because a value from the machine that lists loopback would send the
  // request past the proxy.
  base::process::SetEnv("no_proxy", "");
  base::process::SetEnv("NO_PROXY", "");
  Client plain;
  auto d = plain.Do(Bg(), Request::Get(direct.Url("/x")));
  Client from_env(ClientOptions{.proxy = ProxyMode::kEnvironment});
  auto e = from_env.Do(Bg(), Request::Get(direct.Url("/x")));
  // Reset before any ASSERT, as an early return would leave the variable set for later tests in
  // this process.
  base::process::SetEnv("http_proxy", "");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->body, "direct");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->body, "via proxy");

  Client explicit_proxy(ClientOptions{.proxy = ProxyMode::kUrl, .proxy_url = proxy.Url()});
  // Names under .invalid never resolve, so a reply proves that the client left the lookup to the
  // proxy.
  auto p = explicit_proxy.Do(Bg(), Request::Get("http://upstream.invalid/page"));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->body, "via proxy");
  auto seen = proxy.requests();
  // One request from the environment client and one from the explicit one; the plain client must
  // leave no trace here.
  ASSERT_EQ(seen.size(), 2u);
  // Host names the wanted server, not the proxy that received the request.
  EXPECT_EQ(seen[1].Header("Host"), "upstream.invalid");
}

TEST(ClientTest, ManyThreadsShareOneClient) {
  // Keep-alive lets connections be reused, which puts the shared pool under load; 16 server
  // threads are more than enough for 8 callers.
  TestServer server(base::testing::TestServerOptions{.keep_alive = true, .threads = 16});
  server.Handle("/echo", [](const RecordedRequest& r) { return Reply::Text(r.query); });
  Client client;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Unique for each request, such as "3-17", so a reply that reached the wrong thread would
        // not match.
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto resp = client.Do(Bg(), Request::Get(server.Url("/echo?" + q)));
        // Counted instead of asserted, so one failure does not end a thread's loop and the total
        // shows how many went wrong.
        if (resp && resp->body == q) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 20 requests.
  EXPECT_EQ(good.load(), 160);
}

TEST(ClientTest, ReadAllAndReadPrefixCaps) {
  TestServer server;
  server.On("/big", Reply::Text(std::string(100, 'q')));
  Client client;
  auto s1 = client.Open(Bg(), Request::Get(server.Url("/big")));
  ASSERT_TRUE(s1);
  // The body has 100 bytes, so the cap of 50 is passed and the call fails instead of returning a
  // part.
  auto all = (*s1)->ReadAll(50);
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().Is(ErrorKind::kTooLarge));

  // A new exchange is needed, because the failed ReadAll closed the first stream.
  auto s2 = client.Open(Bg(), Request::Get(server.Url("/big")));
  ASSERT_TRUE(s2);
  bool truncated = false;
  // Unlike ReadAll, going past the limit is no error here: 10 bytes are kept, the other 90 are
  // read and dropped, and truncated reports it.
  auto prefix = (*s2)->ReadPrefix(10, &truncated);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, std::string(10, 'q'));
  EXPECT_TRUE(truncated);
}

}  // namespace
}  // namespace base::http
