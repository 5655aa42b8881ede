#include "base/testing/test_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/testing/raw_socket.h"

namespace base::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// What a raw client saw: every byte until the end, and how the end came.
struct RawExchange {
  std::string bytes;
  int error = 0;  // the failed read's error number; 0 for an orderly end
  std::chrono::milliseconds first_byte_after{0};
};

RawExchange Exchange(int port, const std::string& request) {
  RawExchange out;
  RawSocket fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(send(fd, request.data(), static_cast<int>(request.size()), 0),
            static_cast<int>(request.size()));
  auto start = std::chrono::steady_clock::now();
  char buf[4096];
  while (true) {
    auto n = recv(fd, buf, sizeof(buf), 0);
    if (n < 0) {
      out.error = LastSocketError();
      break;
    }
    if (n == 0) break;
    if (out.bytes.empty()) {
      out.first_byte_after =
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  CloseSocket(fd);
  return out;
}

std::string Get(std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

TEST(TestServerTest, RecordsRequestsAndPlaysRepliesInTurn) {
  TestServer server;
  server.On("/v1/a",
            {Reply::Json(R"({"n":1})", 503).Header("Retry-After", "7"), Reply::Json(R"({"n":2})")});
  RawExchange first = Exchange(
      server.port(),
      "POST /v1/a?x=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer k\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nhello");
  EXPECT_THAT(first.bytes, StartsWith("HTTP/1.1 503"));
  EXPECT_THAT(first.bytes, HasSubstr("Retry-After: 7\r\n"));
  EXPECT_THAT(first.bytes, HasSubstr("{\"n\":1}"));
  EXPECT_THAT(Exchange(server.port(), Get("/v1/a")).bytes, HasSubstr("{\"n\":2}"));
  // The last reply repeats.
  EXPECT_THAT(Exchange(server.port(), Get("/v1/a")).bytes, HasSubstr("{\"n\":2}"));
  EXPECT_THAT(Exchange(server.port(), Get("/nowhere")).bytes, StartsWith("HTTP/1.1 404"));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/a");
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[0].Header("authorization"), "Bearer k");
  EXPECT_FALSE(requests[0].HasHeader("REMOTE_ADDR"));
  EXPECT_EQ(server.requests("/v1/a").size(), 3u);
}

TEST(TestServerTest, MethodSpecificScriptsAndHandlers) {
  TestServer server;
  server.On("/r", Reply::Text("any"));
  server.On("DELETE", "/r", {Reply::Text("deleted")});
  server.Handle("/echo", [](const RecordedRequest& r) { return Reply::Text("got " + r.query); });
  server.Fallback([](const RecordedRequest& r) { return Reply::Text("fallback " + r.path, 410); });
  EXPECT_THAT(Exchange(server.port(), Get("/r")).bytes, HasSubstr("any"));
  EXPECT_THAT(
      Exchange(server.port(), "DELETE /r HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").bytes,
      HasSubstr("deleted"));
  EXPECT_THAT(Exchange(server.port(), Get("/echo?q=2")).bytes, HasSubstr("got q=2"));
  RawExchange other = Exchange(server.port(), Get("/other"));
  EXPECT_THAT(other.bytes, StartsWith("HTTP/1.1 410"));
  EXPECT_THAT(other.bytes, HasSubstr("fallback /other"));
}

TEST(TestServerTest, RecordsMultipartParts) {
  TestServer server;
  server.On("/upload", Reply::Text("ok"));
  std::string body =
      "--XX\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\nPNGDATA\r\n--XX\r\n"
      "Content-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--XX--\r\n";
  Exchange(server.port(),
           "POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=XX\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedPart* file = requests[0].Part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->filename, "a.png");
  EXPECT_EQ(file->content_type, "image/png");
  EXPECT_EQ(file->content, "PNGDATA");
  ASSERT_NE(requests[0].Part("note"), nullptr);
  EXPECT_EQ(requests[0].Part("note")->content, "hi");
}

TEST(TestServerTest, StreamsStepsInChunksWithPauses) {
  TestServer server;
  server.On("/sse", Reply::EventStream()
                        .Data("one")
                        .Pause(milliseconds(30))
                        .Event("ping", "{}")
                        .Send(": comment\n\n"));
  auto start = std::chrono::steady_clock::now();
  RawExchange ex = Exchange(server.port(), Get("/sse"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
  EXPECT_EQ(ex.error, 0);
  EXPECT_THAT(ex.bytes, HasSubstr("Transfer-Encoding: chunked"));
  EXPECT_THAT(ex.bytes, HasSubstr("Content-Type: text/event-stream"));
  EXPECT_THAT(ex.bytes, HasSubstr("data: one\n\n"));
  EXPECT_THAT(ex.bytes, HasSubstr("event: ping\ndata: {}\n\n"));
  // The terminating chunk: the script ran to its end.
  EXPECT_THAT(ex.bytes, HasSubstr("\r\n0\r\n\r\n"));
}

TEST(TestServerTest, HoldsHeaders) {
  TestServer server;
  server.On("/slow", Reply::Text("late").HoldHeaders(milliseconds(40)));
  RawExchange ex = Exchange(server.port(), Get("/slow"));
  EXPECT_GE(ex.first_byte_after, milliseconds(40));
  EXPECT_THAT(ex.bytes, HasSubstr("late"));
}

TEST(TestServerTest, CloseCutsTheBodyShortWithAnOrderlyEnd) {
  TestServer server;
  server.On("/cut", Reply(200).ContentLength(100).Send("partial").Close());
  RawExchange ex = Exchange(server.port(), Get("/cut"));
  EXPECT_EQ(ex.error, 0);
  EXPECT_THAT(ex.bytes, HasSubstr("Content-Length: 100"));
  EXPECT_THAT(ex.bytes, ::testing::EndsWith("partial"));
}

TEST(TestServerTest, ResetAbortsTheConnection) {
  TestServer server;
  server.On("/reset", Reply::EventStream().Data("x").Pause(milliseconds(20)).Reset());
  server.On("/reset-now", Reply().ResetBeforeHeaders());
  RawExchange ex = Exchange(server.port(), Get("/reset"));
  EXPECT_THAT(ex.bytes, HasSubstr("data: x\n\n"));
  RawExchange now = Exchange(server.port(), Get("/reset-now"));
  EXPECT_EQ(now.bytes, "");
#ifndef _WIN32
  // On Windows the connection ends first and resets only at the server
  // library's close (connection_socket_windows.cpp).
  EXPECT_EQ(ex.error, ECONNRESET);
  EXPECT_EQ(now.error, ECONNRESET);
#endif
  server.On("/close-now", Reply().CloseBeforeHeaders());
  RawExchange nothing = Exchange(server.port(), Get("/close-now"));
  EXPECT_EQ(nothing.error, 0);
  EXPECT_EQ(nothing.bytes, "");
}

TEST(TestServerTest, StallEndsWhenTheClientLeaves) {
  TestServer server;
  server.On("/stall", Reply::EventStream().Data("x").Stall());
  RawSocket fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  std::string req = Get("/stall");
  ASSERT_EQ(send(fd, req.data(), static_cast<int>(req.size()), 0), static_cast<int>(req.size()));
  char buf[1024];
  ASSERT_GT(recv(fd, buf, sizeof(buf), 0), 0);
  EXPECT_EQ(server.disconnects(), 0u);
  CloseSocket(fd);
  EXPECT_TRUE(server.WaitForDisconnects(1, milliseconds(2000)));
}

TEST(TestServerTest, DestructorReleasesStalledAndWithheldReplies) {
  auto start = std::chrono::steady_clock::now();
  {
    TestServer server;
    server.On("/hold", Reply::Text("never").WithholdHeaders());
    RawSocket fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    std::string req = Get("/hold");
    ASSERT_EQ(send(fd, req.data(), static_cast<int>(req.size()), 0), static_cast<int>(req.size()));
    ASSERT_TRUE(server.WaitForRequests(1, milliseconds(2000)));
    CloseSocket(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(10'000));  // not forever
}

}  // namespace
}  // namespace base::testing
