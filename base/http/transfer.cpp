/*
 * Runs an HTTP exchange by driving a curl easy handle inside a multi handle borrowed from the
 * client's pool. Start configures the handles and pumps until the final headers are in; Read,
 * which needs a successful Start, pumps on for body bytes, the end, an error or the expiry of its
 * own wait. Curl's callbacks run inside curl_multi_perform and leave what they learn in members,
 * which Pump examines between steps. The first failure is stored and ends the exchange.
 */
#include "base/http/transfer.h"

#include <fmt/core.h>
#ifdef _WIN32
#include <winsock2.h>
// inet_ntop
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "base/http/curl_global.h"
#include "base/http/url.h"

namespace base::http::internal {
namespace {

// Caps a single poll, so Pump looks at the context and its deadlines about once a second even if
// nothing wakes it.
constexpr long kMaxPollMs = 1000;

int64_t Millis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Codes not listed become kUnknown. The write error curl reports when OnWrite stops a transfer is
// among them, but TransportError prefers callback_error_ and does not get here in that case.
ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_FAIL_REWIND:
      return ErrorKind::kNetwork;
    case CURLE_PARTIAL_FILE:
      return ErrorKind::kUnexpectedEof;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::kTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ErrorKind::kInvalidArgument;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::kTooLarge;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorKind::kParse;
    default:
      return ErrorKind::kUnknown;
  }
}

}  // namespace

// ---- ConnectionPool ----

ConnectionPool::ConnectionPool(size_t max_idle) : max_idle_(max_idle) {
  // Global initialisation has to come before the first use of libcurl, which is the next line.
  EnsureCurlGlobalInit();
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionPool::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::Unlock);
  // Curl keeps this raw pointer for the lock callbacks, so the pool must stay at one address;
  // copying is deleted.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionPool::~ConnectionPool() {
  for (CURLM* multi : idle_) curl_multi_cleanup(multi);
  // Curl refuses to free a share that an easy handle still uses. Each Transfer holds the
  // ClientCore and frees its easy handle in its destructor body, before letting go of the core, so
  // none is left here.
  curl_share_cleanup(share_);
}

// The access mode is ignored and readers lock exclusively too, because Unlock is not told which
// mode was taken.
void ConnectionPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionPool*>(self)->share_locks_[static_cast<size_t>(data)].lock();
}

void ConnectionPool::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionPool*>(self)->share_locks_[static_cast<size_t>(data)].unlock();
}

CURLM* ConnectionPool::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      // Takes the handle returned last, whose kept connections have been idle for the shortest
      // time.
      CURLM* multi = idle_.back();
      idle_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

// The easy handle must already be detached, since another thread may acquire the multi handle at
// once. With max_idle_ at 2 and two handles idle, a third is destroyed along with its connections,
// outside the lock so that closing them holds up nobody.
void ConnectionPool::Release(CURLM* multi) {
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < max_idle_) {
      idle_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

// ---- Transfer ----

Transfer::Transfer(std::shared_ptr<ClientCore> core, Context ctx,
                   std::shared_ptr<const Request> request,
                   std::optional<Clock::time_point> total_deadline)
    : core_(std::move(core)),
      options_(core_->options),
      ctx_(std::move(ctx)),
      request_(std::move(request)),
      total_deadline_(total_deadline) {}

Transfer::~Transfer() {
  // First stop the cancel callback from touching the multi handle.
  cancel_registration_ = CancelRegistration();
  // The easy handle is detached and freed before the lists and the mime data, because curl keeps
  // pointers to those rather than copies. The multi handle goes back to the pool last.
  if (multi_ != nullptr && easy_ != nullptr && !removed_) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (mime_ != nullptr) curl_mime_free(mime_);
  if (header_list_ != nullptr) curl_slist_free_all(header_list_);
  if (resolve_list_ != nullptr) curl_slist_free_all(resolve_list_);
  if (multi_ != nullptr) core_->pool.Release(multi_);
}

Error Transfer::Describe(Error cause) const {
  std::string method = request_->method.empty() ? "GET" : request_->method;
  return Error::Wrap(fmt::format("{} \"{}\"", method, RedactUrl(request_->url)), std::move(cause));
}

// Only the first error is kept; later calls ignore their argument and return the stored one.
// Setting removed_ keeps the destructor from detaching the handle a second time.
Status Transfer::Failed(Error error) {
  if (!failure_) {
    failure_ = Describe(std::move(error));
    // A failed exchange lets go of its connection at once (the peer sees it
    // close), not when the stream is destroyed.
    if (multi_ != nullptr && easy_ != nullptr && !removed_) {
      curl_multi_remove_handle(multi_, easy_);
      removed_ = true;
    }
  }
  return std::unexpected(*failure_);
}

std::string Transfer::RedirectUrl() const {
  char* target = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr) {
    return "";
  }
  // The text belongs to the easy handle, so it is copied into the returned string.
  return target;
}

// Receives one header line per call and gathers a block in pending_headers_, published at the
// blank line only for a final status. With "100 Continue" followed by "200 OK", the first block is
// dropped and the second becomes headers_. Returning anything but n would make curl abort the
// transfer.
size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t n = size * count;
  if (self->headers_done_) return n;  // trailers
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    self->pending_headers_ = Headers();
    return n;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      self->headers_done_ = true;
      self->status_ = static_cast<int>(code);
      self->headers_ = std::move(self->pending_headers_);
      // Starts the idle clock at the end of the headers, before any body byte has come.
      self->last_data_at_ = Clock::now();
    }
    self->pending_headers_ = Headers();
    return n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !self->pending_headers_.empty()) {
    // An obsolete folded continuation of the previous field.
    auto fields = self->pending_headers_.fields();
    // Headers cannot edit a field in place, so the list is rebuilt with a longer last value: "X-A:
    // one" followed by " two" gives "one two".
    Headers rebuilt;
    for (size_t i = 0; i + 1 < fields.size(); ++i) rebuilt.Add(fields[i].first, fields[i].second);
    rebuilt.Add(fields.back().first, fields.back().second + " " + std::string(Trim(line)));
    self->pending_headers_ = std::move(rebuilt);
    return n;
  }
  size_t colon = line.find(':');
  // A line without a colon is skipped but still counted as consumed, so it does not stop the
  // transfer.
  if (colon == std::string_view::npos) return n;
  self->pending_headers_.Add(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return n;
}

size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t n = size * count;
  self->body_bytes_ += static_cast<int64_t>(n);
  // The count covers the whole body, not just buffer_, and is taken after curl has undone any
  // content encoding. With a limit of 100, pieces of 60 and 40 bytes pass, while 60 and 41 stop
  // the transfer.
  if (self->options_.max_body_bytes > 0 && self->body_bytes_ > self->options_.max_body_bytes) {
    self->callback_error_ =
        Error(fmt::format("response body exceeds {} bytes", self->options_.max_body_bytes),
              ErrorKind::kTooLarge);
    return CURL_WRITEFUNC_ERROR;
  }
  self->buffer_.append(data, n);
  self->last_data_at_ = Clock::now();
  return n;
}

curl_socket_t Transfer::OnOpenSocket(void* self_ptr, curlsocktype purpose, curl_sockaddr* address) {
  auto* self = static_cast<Transfer*>(self_ptr);
  // Curl calls this after name resolution, so dial_check sees the numeric address about to be
  // connected to, not the host name.
  if (purpose == CURLSOCKTYPE_IPCXN && self->options_.dial_check) {
    char ip[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      inet_ntop(AF_INET, &in->sin_addr, ip, sizeof(ip));
      port = ntohs(in->sin_port);
    } else if (address->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof(ip));
      port = ntohs(in6->sin6_port);
    }
    Status allowed = self->options_.dial_check(ip, port);
    if (!allowed) {
      // Curl would report only a failed connection, so the reason for the refusal is kept for
      // TransportError.
      self->callback_error_ = std::move(allowed).error();
      return CURL_SOCKET_BAD;
    }
  }
#ifdef SOCK_CLOEXEC
  // Child processes must not inherit connections.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#else
  return socket(address->family, address->socktype, address->protocol);
#endif
}

// Curl calls this once a connection is ready and just before it sends the request. From then on
// Pump watches for the upload to finish.
int Transfer::OnPrereq(void* self_ptr, char*, char*, int, int) {
  static_cast<Transfer*>(self_ptr)->prereq_done_ = true;
  return CURL_PREREQFUNC_OK;
}

Status Transfer::Setup() {
  const Request& req = *request_;
  const ClientOptions& o = options_;
  // Whatever is obtained from here on is stored in members at once, so an early return leaves the
  // cleanup to the destructor.
  easy_ = curl_easy_init();
  multi_ = core_->pool.Acquire();
  if (easy_ == nullptr || multi_ == nullptr) return Failed(Error("cannot create curl handles"));

  curl_easy_setopt(easy_, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals, which affect the whole process and do not suit exchanges on
  // several threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_SHARE, core_->pool.share());
  // A redirect reply comes back like any other, with its target available from RedirectUrl.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // This option takes whole seconds: 2500 ms becomes 2, and 500 ms is raised to 1 instead of
  // becoming 0.
  curl_easy_setopt(
      easy_, CURLOPT_MAXAGE_CONN,
      static_cast<long>(std::max<int64_t>(1, o.idle_connection_timeout.count() / 1000)));
  curl_easy_setopt(easy_, CURLOPT_EXPECT_100_TIMEOUT_MS,
                   static_cast<long>(o.expect_continue_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  const long keepalive =
      static_cast<long>(std::max<int64_t>(1, o.keepalive_interval.count() / 1000));
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, keepalive);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, keepalive);
  for (const std::string& entry : o.resolve) {
    resolve_list_ = curl_slist_append(resolve_list_, entry.c_str());
  }
  if (resolve_list_ != nullptr) curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_list_);
  switch (o.proxy) {
    case ProxyMode::kDirect:
      curl_easy_setopt(easy_, CURLOPT_PROXY, "");
      break;
    case ProxyMode::kEnvironment:
      // curl itself reads http_proxy only in lower case; the upper-case form
      // counts too when the lower-case one is unset.
      if (req.url.size() >= 5 && EqualFold(req.url.substr(0, 5), "http:") &&
          std::getenv("http_proxy") == nullptr) {
        if (const char* upper = std::getenv("HTTP_PROXY"); upper != nullptr && *upper != '\0') {
          curl_easy_setopt(easy_, CURLOPT_PROXY, upper);
        }
      }
      // With no proxy option set, curl looks up the proxy variables itself.
      break;
    case ProxyMode::kUrl:
      curl_easy_setopt(easy_, CURLOPT_PROXY, o.proxy_url.c_str());
      break;
  }
  if (o.decompress) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  if (o.max_body_bytes > 0) {
    // Lets curl refuse a reply by its announced length before reading the body. OnWrite covers
    // replies that announce none or grow when decoded.
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_body_bytes));
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::OnPrereq);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);

  const std::string method = req.method.empty() ? "GET" : req.method;
  const bool multipart = !req.multipart.empty();
  if (multipart) {
    mime_ = curl_mime_init(easy_);
    for (const MultipartField& field : req.multipart) {
      curl_mimepart* part = curl_mime_addpart(mime_);
      curl_mime_name(part, field.name.c_str());
      curl_mime_data(part, field.data.data(), field.data.size());
      if (!field.filename.empty()) curl_mime_filename(part, field.filename.c_str());
      if (!field.content_type.empty()) curl_mime_type(part, field.content_type.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
    // Replaces only the verb; curl still sends the request the way it sends a POST.
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET" && req.body.empty()) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // A custom verb alone would leave curl waiting for a body that a HEAD reply does not carry.
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || !req.body.empty()) {
    // The body is sent from the request, which outlives the exchange.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, req.body.data());
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  bool has_accept = false, has_content_type = false, has_user_agent = false;
  for (const auto& [name, value] : req.headers) {
    if (EqualFold(name, "Content-Type")) {
      if (multipart) continue;  // curl writes it with the boundary
      has_content_type = true;
    }
    has_accept |= EqualFold(name, "Accept");
    has_user_agent |= EqualFold(name, "User-Agent");
    // "Name;" is curl's way to send a field with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // No default fields beyond what the caller set.
  if (!has_accept) header_list_ = curl_slist_append(header_list_, "Accept:");
  if (!has_content_type && !multipart) {
    // Without this, curl labels a POST body as a URL-encoded form.
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  }
  if (!has_user_agent && !o.user_agent.empty()) {
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.user_agent.c_str());
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    // The handle never got into the multi handle, so neither Failed nor the destructor may try to
    // remove it.
    removed_ = true;
    return Failed(Error("cannot start curl transfer"));
  }
  CURLM* multi = multi_;
  // curl_multi_wakeup may be called from another thread. It ends the poll in Pump, whose next
  // ctx_.Check reports the cancellation. The callback holds the bare multi handle, so the
  // registration must be gone before that handle returns to the pool.
  cancel_registration_ = ctx_.OnCancel([multi] { curl_multi_wakeup(multi); });
  return Ok();
}

// Picks the most specific cause: a callback's own error, then curl's message for this transfer,
// then the generic text for the result code.
Error Transfer::TransportError() const {
  if (callback_error_) return *callback_error_;
  std::string detail = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(result_);
  ErrorKind kind = KindOf(result_);
  if (kind == ErrorKind::kUnexpectedEof) detail = "unexpected EOF: " + detail;
  return Error(detail, kind);
}

// Each round checks for an outcome, then the deadlines, lets curl work without blocking, and
// sleeps until the nearest deadline, curl's own timer or socket activity. `waited_out` may be null
// only when `wait_until` is empty, as in Start.
template <typename Ready>
Status Transfer::Pump(Ready ready, std::optional<Clock::time_point> wait_until, bool* waited_out) {
  const ClientOptions& o = options_;
  while (true) {
    if (failure_) return std::unexpected(*failure_);
    // Tested before done_, so body bytes that arrived together with the end or an error are handed
    // out first.
    if (ready()) return Ok();
    if (done_) {
      if (result_ != CURLE_OK || callback_error_) return Failed(TransportError());
      return Ok();
    }
    // Comes after the checks for a result, so a late cancellation does not discard one already in
    // hand.
    if (Status live = ctx_.Check(); !live.has_value()) return Failed(std::move(live).error());

    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (total_deadline_) {
      if (now >= *total_deadline_) {
        return Failed(Error("request timed out", ErrorKind::kTimeout));
      }
      consider(*total_deadline_);
    }
    // Applies only once the request is fully sent, so a slow upload does not use up this time.
    if (!headers_done_ && request_sent_at_ && o.response_header_timeout > kNoTimeout) {
      Clock::time_point limit = *request_sent_at_ + o.response_header_timeout;
      if (now >= limit)
        return Failed(Error("timeout awaiting response headers", ErrorKind::kTimeout));
      consider(limit);
    }
    if (headers_done_ && reading_ && o.idle_read_timeout > kNoTimeout) {
      // Counts from the later of the last data and the start of reading. With data at 0 s, a Read
      // starting at 50 s and a 30 s limit, the exchange fails at 80 s, not at 30 s.
      Clock::time_point limit = std::max(last_data_at_, read_started_at_) + o.idle_read_timeout;
      if (now >= limit) {
        return Failed(Error(fmt::format("no data received for {}ms", Millis(o.idle_read_timeout)),
                            ErrorKind::kTimeout));
      }
      consider(limit);
    }
    // Looked at after the real time-outs, so those win when both have passed. Expiry here is no
    // failure and the exchange can go on.
    if (wait_until) {
      if (now >= *wait_until) {
        *waited_out = true;
        return Ok();
      }
      consider(*wait_until);
    }

    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) return Failed(Error(curl_multi_strerror(mc)));
    int left = 0;
    // The completion message is delivered once, so its result is saved for later rounds and later
    // Reads.
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (prereq_done_ && !request_sent_at_) {
      // The header time-out counts from the moment the whole request is out.
      curl_off_t total = -1, sent = 0;
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
      curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
      // A total of -1 (unknown) or 0 leaves nothing to wait for. With a 1000-byte body, 400 sent
      // does not start the clock and 1000 does.
      if (total <= 0 || sent >= total) request_sent_at_ = Clock::now();
    }
    // Goes back to the checks at the top instead of sleeping with an outcome in hand.
    if (ready() || done_) continue;

    long wait_ms = kMaxPollMs;
    long curl_ms = -1;
    curl_multi_timeout(multi_, &curl_ms);
    // Curl answers -1 when it has no timer set, and 0 when it wants to run again at once.
    if (curl_ms >= 0) wait_ms = std::min(wait_ms, curl_ms);
    if (next) {
      // Round up so the deadline has passed when the poll returns.
      int64_t until = Millis(*next - Clock::now()) + 1;
      wait_ms = std::min<long>(wait_ms, static_cast<long>(std::max<int64_t>(0, until)));
    }
    // Nothing wakes the loop when the last body byte goes out, so short polls keep
    // request_sent_at_ close to the true moment.
    if (!headers_done_ && prereq_done_ && !request_sent_at_) wait_ms = std::min(wait_ms, 10L);
    if (wait_ms > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
}

Status Transfer::Start() {
  RETURN_IF_ERROR(Setup());
  RETURN_IF_ERROR(Pump([this] { return headers_done_; }, std::nullopt, nullptr));
  // Pump also returns Ok when the transfer ended without error, so the headers may still be
  // missing.
  if (!headers_done_) {
    return Failed(Error("connection closed before the response headers", ErrorKind::kNetwork));
  }
  return Ok();
}

Result<ResponseStream::Piece> Transfer::Read(Duration max_wait) {
  using Piece = ResponseStream::Piece;
  // The bytes given out by the previous Read are dropped only now, before curl can append new
  // ones.
  if (handed_) {
    buffer_.clear();
    handed_ = false;
  }
  // Pumping is skipped when body bytes came in along with the headers during Start, or when the
  // transfer is over.
  if (buffer_.empty() && !done_) {
    Clock::time_point now = Clock::now();
    // Reads that each gave up after their own wait are one silence for the
    // idle time-out; time the caller spent between reads is not.
    if (!wait_pending_) read_started_at_ = now;
    std::optional<Clock::time_point> wait_until;
    if (max_wait > kNoTimeout) wait_until = now + max_wait;
    bool waited_out = false;
    reading_ = true;
    Status pumped = Pump([this] { return !buffer_.empty(); }, wait_until, &waited_out);
    reading_ = false;
    wait_pending_ = waited_out;
    if (!pumped) return std::unexpected(std::move(pumped).error());
    if (waited_out) return Piece{Piece::Kind::kWaitExpired, {}};
  }
  if (failure_) return std::unexpected(*failure_);
  if (!buffer_.empty()) {
    handed_ = true;
    return Piece{Piece::Kind::kData, buffer_};
  }
  // Reached once the buffer is used up, so an error in mid-body follows the data received before
  // it.
  if (result_ != CURLE_OK || callback_error_)
    return std::unexpected(Failed(TransportError()).error());
  // Nothing changes here, so further Reads report the end again.
  return Piece{Piece::Kind::kEnd, {}};
}

}  // namespace base::http::internal
