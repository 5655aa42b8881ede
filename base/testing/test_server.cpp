#include "base/testing/test_server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "base/testing/connection_socket.h"

namespace base::testing {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return EqualFold(h.first, name); });
}

const RecordedPart* RecordedRequest::Part(std::string_view name) const {
  for (const auto& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

// ---- Reply ----

Reply Reply::Json(std::string body, int status) {
  Reply r(status);
  r.Header("Content-Type", "application/json").Body(std::move(body));
  return r;
}

Reply Reply::Text(std::string body, int status) {
  Reply r(status);
  r.Header("Content-Type", "text/plain; charset=utf-8").Body(std::move(body));
  return r;
}

Reply Reply::EventStream() {
  Reply r(200);
  r.Header("Content-Type", "text/event-stream").Header("Cache-Control", "no-cache");
  return r;
}

Reply& Reply::Status(int status) {
  status_ = status;
  return *this;
}

Reply& Reply::Header(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::Body(std::string body) {
  body_ = std::move(body);
  return *this;
}

Reply& Reply::HoldHeaders(Duration delay) {
  header_delay_ = delay;
  return *this;
}

Reply& Reply::WithholdHeaders() {
  withhold_headers_ = true;
  return *this;
}

Reply& Reply::CloseBeforeHeaders() {
  before_headers_ = Step::Kind::kClose;
  return *this;
}

Reply& Reply::ResetBeforeHeaders() {
  before_headers_ = Step::Kind::kReset;
  return *this;
}

Reply& Reply::Send(std::string bytes) {
  steps_.push_back({Step::Kind::kSend, std::move(bytes), Duration(0)});
  return *this;
}

Reply& Reply::Data(std::string_view payload) {
  std::string bytes = "data: ";
  bytes.append(payload);
  bytes.append("\n\n");
  return Send(std::move(bytes));
}

Reply& Reply::Event(std::string_view name, std::string_view payload) {
  std::string bytes = "event: ";
  bytes.append(name);
  bytes.append("\ndata: ");
  bytes.append(payload);
  bytes.append("\n\n");
  return Send(std::move(bytes));
}

Reply& Reply::Pause(Duration delay) {
  steps_.push_back({Step::Kind::kPause, "", delay});
  return *this;
}

Reply& Reply::Hold(std::string gate) {
  steps_.push_back({Step::Kind::kHold, std::move(gate), Duration(0)});
  return *this;
}

Reply& Reply::Stall() {
  steps_.push_back({Step::Kind::kStall, "", Duration(0)});
  return *this;
}

Reply& Reply::Close() {
  steps_.push_back({Step::Kind::kClose, "", Duration(0)});
  return *this;
}

Reply& Reply::Reset() {
  steps_.push_back({Step::Kind::kReset, "", Duration(0)});
  return *this;
}

Reply& Reply::ContentLength(size_t length) {
  content_length_ = length;
  return *this;
}

// ---- TestServer ----

struct TestServer::State {
  struct Route {
    std::string method;  // empty: any
    std::string path;
    // Shared with the requests they answer: a large scripted body is not
    // copied per request.
    std::vector<std::shared_ptr<const Reply>> replies;
    size_t next = 0;
    Handler handler;
  };

  TestServerOptions options;
  httplib::Server server;
  std::thread listener;
  int port = 0;

  // Guards every field below.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;
  std::vector<Route> routes;
  Handler fallback;
  std::vector<RecordedRequest> requests;
  size_t disconnects = 0;
  std::set<std::string, std::less<>> released_gates;

  // Waits `delay` (forever when empty), or until `gate` is released. False
  // when the server began to stop or the client left first.
  bool Wait(std::optional<Duration> delay, ConnectionSocket fd, std::string_view gate = {}) {
    auto deadline = std::chrono::steady_clock::now() + delay.value_or(Duration(0));
    std::unique_lock lock(mu);
    while (!stopping) {
      auto now = std::chrono::steady_clock::now();
      if (delay && now >= deadline) return true;
      if (!gate.empty() && released_gates.contains(gate)) return true;
      auto slice = std::chrono::steady_clock::duration(std::chrono::milliseconds(5));
      if (delay) slice = std::min(slice, deadline - now);
      cv.wait_for(lock, slice);
      if (PeerGone(fd)) {
        ++disconnects;
        cv.notify_all();
        return false;
      }
    }
    return false;
  }

  void CountDisconnect() {
    std::lock_guard lock(mu);
    ++disconnects;
    cv.notify_all();
  }

  std::shared_ptr<const Reply> Pick(const RecordedRequest& request) {
    Handler handler;
    std::shared_ptr<const Reply> reply;
    {
      std::lock_guard lock(mu);
      // The latest matching script wins; a method-specific one over a general one.
      Route* best = nullptr;
      for (auto& route : routes) {
        if (route.path != request.path) continue;
        if (!route.method.empty() && route.method != request.method) continue;
        if (best == nullptr || !route.method.empty() || best->method.empty()) best = &route;
      }
      if (best != nullptr) {
        if (best->handler) {
          handler = best->handler;
        } else if (!best->replies.empty()) {
          size_t i = std::min(best->next, best->replies.size() - 1);
          ++best->next;
          reply = best->replies[i];
        }
      } else {
        handler = fallback;
      }
    }
    if (reply) return reply;
    if (handler) return std::make_shared<const Reply>(handler(request));
    return std::make_shared<const Reply>(
        Reply::Text("no reply scripted for " + request.method + " " + request.path + "\n", 404));
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    if (size_t q = req.target.find('?'); q != std::string::npos) {
      record.query = req.target.substr(q + 1);
    }
    for (const auto& [name, value] : req.headers) {
      // The library adds the peer's and its own address as pseudo-headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      record.headers.emplace_back(name, value);
    }
    record.body = req.body;
    for (const auto& [name, file] : req.files) {
      record.parts.push_back({file.name, file.filename, file.content_type, file.content});
    }
    {
      std::lock_guard lock(mu);
      requests.push_back(record);
      cv.notify_all();
    }

    const std::shared_ptr<const Reply> picked = Pick(record);
    const Reply& reply = *picked;

    // The connection's socket is looked up while the connection surely
    // stands (a peer that resets it makes it unfindable later).
    ConnectionSocket fd = kNoConnectionSocket;
    bool needs_fd = reply.before_headers() != Reply::Step::Kind::kSend ||
                    reply.withhold_headers() || reply.header_delay().has_value() ||
                    std::any_of(reply.steps().begin(), reply.steps().end(), [](const auto& step) {
                      return step.kind != Reply::Step::Kind::kSend;
                    });
    if (needs_fd) fd = FindConnectionSocket(req.local_port, req.remote_port);

    if (reply.before_headers() != Reply::Step::Kind::kSend) {
      EndConnection(fd, reply.before_headers() == Reply::Step::Kind::kReset);
      res.status = 500;
      return;
    }
    if (reply.withhold_headers() || reply.header_delay()) {
      std::optional<Duration> delay;
      if (!reply.withhold_headers()) delay = reply.header_delay();
      if (!Wait(delay, fd)) {
        EndConnection(fd, false);
        res.status = 500;
        return;
      }
    }

    res.status = reply.status();
    std::string content_type = "text/plain";
    for (const auto& [name, value] : reply.headers()) {
      if (EqualFold(name, "Content-Type")) {
        content_type = value;
      } else {
        res.headers.emplace(name, value);
      }
    }
    if (reply.steps().empty()) {
      res.set_content(reply.body(), content_type);
      return;
    }

    auto ran = std::make_shared<bool>(false);
    // Runs the whole script on the first call; false means the connection is to be dropped.
    auto run = [this, picked, ran, fd](httplib::DataSink& sink) {
      if (*ran) return false;
      *ran = true;
      auto conn = [fd] { return fd; };
      if (!picked->body().empty() && !sink.write(picked->body().data(), picked->body().size())) {
        CountDisconnect();
        return false;
      }
      for (const auto& step : picked->steps()) {
        switch (step.kind) {
          case Reply::Step::Kind::kSend:
            if (!step.bytes.empty() && !sink.write(step.bytes.data(), step.bytes.size())) {
              CountDisconnect();
              return false;
            }
            break;
          case Reply::Step::Kind::kPause:
            if (!Wait(step.delay, conn())) return false;
            break;
          case Reply::Step::Kind::kHold:
            if (!Wait(std::nullopt, conn(), step.bytes)) return false;
            break;
          case Reply::Step::Kind::kStall:
            Wait(std::nullopt, conn());
            return false;
          case Reply::Step::Kind::kClose:
          case Reply::Step::Kind::kReset:
            EndConnection(conn(), step.kind == Reply::Step::Kind::kReset);
            return false;
        }
      }
      return true;
    };
    if (reply.content_length()) {
      res.set_content_provider(
          *reply.content_length(), content_type,
          [run](size_t, size_t, httplib::DataSink& sink) mutable { return run(sink); });
    } else {
      res.set_chunked_content_provider(content_type,
                                       [run](size_t, httplib::DataSink& sink) mutable {
                                         if (!run(sink)) return false;
                                         sink.done();
                                         return true;
                                       });
    }
  }
};

TestServer::TestServer(TestServerOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  size_t threads = std::max<size_t>(options.threads, 1);
  s.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.server.set_tcp_nodelay(true);
  if (options.keep_alive) {
    s.server.set_keep_alive_timeout(1);
  } else {
    s.server.set_keep_alive_max_count(1);
  }
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.Serve(req, res); };
  s.server.Get(".*", handler);
  s.server.Post(".*", handler);
  s.server.Put(".*", handler);
  s.server.Patch(".*", handler);
  s.server.Delete(".*", handler);
  s.server.Options(".*", handler);
  s.port = s.server.bind_to_any_port("127.0.0.1");
  if (s.port <= 0) {
    std::fprintf(stderr, "test server: cannot bind 127.0.0.1\n");
    std::abort();
  }
  s.listener = std::thread([&s] { s.server.listen_after_bind(); });
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->cv.notify_all();
  }
  state_->server.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

int TestServer::port() const { return state_->port; }

std::string TestServer::Url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::string TestServer::Url(std::string_view path) const { return Url() + std::string(path); }

TestServer& TestServer::On(std::string path, Reply reply) {
  return On("", std::move(path), std::vector<Reply>{std::move(reply)});
}

TestServer& TestServer::On(std::string path, std::vector<Reply> replies) {
  return On("", std::move(path), std::move(replies));
}

TestServer& TestServer::On(std::string method, std::string path, std::vector<Reply> replies) {
  std::lock_guard lock(state_->mu);
  auto& routes = state_->routes;
  std::erase_if(routes,
                [&](const State::Route& r) { return r.path == path && r.method == method; });
  std::vector<std::shared_ptr<const Reply>> shared;
  shared.reserve(replies.size());
  for (Reply& reply : replies) shared.push_back(std::make_shared<const Reply>(std::move(reply)));
  routes.push_back({std::move(method), std::move(path), std::move(shared), 0, nullptr});
  return *this;
}

TestServer& TestServer::Handle(std::string path, Handler handler) {
  std::lock_guard lock(state_->mu);
  auto& routes = state_->routes;
  std::erase_if(routes, [&](const State::Route& r) { return r.path == path && r.method.empty(); });
  routes.push_back({"", std::move(path), {}, 0, std::move(handler)});
  return *this;
}

TestServer& TestServer::Fallback(Handler handler) {
  std::lock_guard lock(state_->mu);
  state_->fallback = std::move(handler);
  return *this;
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

size_t TestServer::request_count() const {
  std::lock_guard lock(state_->mu);
  return state_->requests.size();
}

std::vector<RecordedRequest> TestServer::requests(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->requests) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool TestServer::WaitForRequests(size_t n, Duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
}

void TestServer::Release(std::string_view gate) {
  std::lock_guard lock(state_->mu);
  state_->released_gates.emplace(gate);
  state_->cv.notify_all();
}

size_t TestServer::disconnects() const {
  std::lock_guard lock(state_->mu);
  return state_->disconnects;
}

bool TestServer::WaitForDisconnects(size_t n, Duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->disconnects >= n; });
}

}  // namespace base::testing
