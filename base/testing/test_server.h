// A loopback HTTP server for tests: scripted replies per path, streamed
// bodies with chosen pauses, withheld headers, stalls, dropped and reset
// connections, and a record of every request it received.
//
//   base::testing::TestServer server;
//   server.On("/v1/chat/completions", {
//       base::testing::Reply::Json(R"({"error":{"message":"busy"}})", 503)
//           .Header("Retry-After", "2"),
//       base::testing::Reply::EventStream()
//           .Data(R"({"choices":[{"delta":{"content":"hi"}}]})")
//           .Pause(std::chrono::milliseconds(5))
//           .Data("[DONE]")});
//   ... client.Post(server.Url("/v1/chat/completions"), ...) ...
//   EXPECT_EQ(server.requests()[0].Header("Authorization"), "Bearer k");
//
// Every server binds 127.0.0.1 on a free port and stops in its destructor;
// waits inside scripts end early when the server stops or the client leaves.
#ifndef BASE_TESTING_TEST_SERVER_H_
#define BASE_TESTING_TEST_SERVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::testing {

using Duration = std::chrono::milliseconds;

// One part of a multipart/form-data request.
struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// What the server received for one request.
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // empty for multipart requests: see parts
  std::vector<RecordedPart> parts;  // multipart/form-data fields, in name order

  // The first value of a header (case-insensitive name), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Number of times a header was sent.
  size_t HeaderCount(std::string_view name) const;
  const RecordedPart* Part(std::string_view name) const;
};

// A scripted reply. Without streaming steps the body goes out whole with a
// Content-Length; with them the body is sent step by step (chunked, or with
// the length given to ContentLength).
class Reply {
 public:
  struct Step {
    enum class Kind { kSend, kPause, kHold, kStall, kClose, kReset };
    Kind kind;
    std::string bytes;  // the gate's name for kHold
    Duration delay{0};
  };

  explicit Reply(int status = 200) : status_(status) {}

  static Reply Json(std::string body, int status = 200);
  static Reply Text(std::string body, int status = 200);
  // A 200 "text/event-stream" reply, to be filled with Data/Event/Send steps.
  static Reply EventStream();

  Reply& Status(int status);
  Reply& Header(std::string name, std::string value);
  Reply& Body(std::string body);
  // Waits this long before anything, the status line included, is sent.
  Reply& HoldHeaders(Duration delay);
  // Never sends the headers: the request hangs until the client leaves or the
  // server stops.
  Reply& WithholdHeaders();
  // Ends the connection without any reply: closed, or aborted with a TCP reset.
  Reply& CloseBeforeHeaders();
  Reply& ResetBeforeHeaders();

  // Streaming steps, run in order once the headers are out.
  Reply& Send(std::string bytes);
  // "data: <payload>\n\n".
  Reply& Data(std::string_view payload);
  // "event: <name>\ndata: <payload>\n\n".
  Reply& Event(std::string_view name, std::string_view payload);
  Reply& Pause(Duration delay);
  // Sends nothing more until TestServer::Release(gate): what a test checks
  // between two sends then holds at any speed of the machine.
  Reply& Hold(std::string gate);
  // Sends nothing more and keeps the connection open until the client leaves
  // or the server stops.
  Reply& Stall();
  // Closes the connection after what was sent so far (the body is cut short).
  Reply& Close();
  // Aborts the connection with a TCP reset.
  Reply& Reset();
  // Announces a fixed Content-Length instead of chunked transfer for a
  // streamed body; a script that sends less ends with the connection closed.
  Reply& ContentLength(size_t length);

  int status() const { return status_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::string& body() const { return body_; }
  std::optional<Duration> header_delay() const { return header_delay_; }
  bool withhold_headers() const { return withhold_headers_; }
  // kClose or kReset when the connection ends before any reply; kSend otherwise.
  Step::Kind before_headers() const { return before_headers_; }
  const std::vector<Step>& steps() const { return steps_; }
  std::optional<size_t> content_length() const { return content_length_; }

 private:
  int status_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::optional<Duration> header_delay_;
  bool withhold_headers_ = false;
  Step::Kind before_headers_ = Step::Kind::kSend;
  std::vector<Step> steps_;
  std::optional<size_t> content_length_;
};

struct TestServerOptions {
  // Keep connections open between requests (off: every reply closes its
  // connection, so a client's pool never waits on the server at shutdown).
  bool keep_alive = false;
  // Connections served at once (stalled replies hold one each).
  size_t threads = 8;
};

class TestServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" and that followed by `path`.
  std::string Url() const;
  std::string Url(std::string_view path) const;

  // Replies for requests to `path` (any method, query ignored), used in turn;
  // the last one repeats. Replaces what was scripted for the path before.
  TestServer& On(std::string path, Reply reply);
  TestServer& On(std::string path, std::vector<Reply> replies);
  // Only for requests with this method.
  TestServer& On(std::string method, std::string path, std::vector<Reply> replies);
  // A reply computed for each request to `path`.
  TestServer& Handle(std::string path, Handler handler);
  // Requests no script matches get this; a 404 naming the request otherwise.
  TestServer& Fallback(Handler handler);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Requests to one path.
  std::vector<RecordedRequest> requests(std::string_view path) const;
  // Blocks until at least `n` requests arrived; false when `timeout` passed first.
  bool WaitForRequests(size_t n, Duration timeout) const;
  // Streamed or withheld replies whose client left before their script ended
  // (a write failed, or the client closed while the script waited).
  size_t disconnects() const;
  bool WaitForDisconnects(size_t n, Duration timeout) const;
  // Lets every reply held at `gate` go on, now and later.
  void Release(std::string_view gate);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace base::testing

#endif  // BASE_TESTING_TEST_SERVER_H_
