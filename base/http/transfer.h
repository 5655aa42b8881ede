// Internals of the client: the connection pools and one exchange driven by
// its own curl handles on the calling thread.
#ifndef BASE_HTTP_TRANSFER_H_
#define BASE_HTTP_TRANSFER_H_

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"

namespace base::http::internal {

using Clock = std::chrono::steady_clock;

// Idle curl multi handles, each with the connections it keeps alive, plus the
// DNS and TLS-session caches all exchanges of one client share. A multi
// handle is used by one exchange at a time; connections are never shared
// between threads.
class ConnectionPool {
 public:
  explicit ConnectionPool(size_t max_idle);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  CURLM* Acquire();
  void Release(CURLM* multi);
  CURLSH* share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  size_t max_idle_;
  CURLSH* share_ = nullptr;
  // One lock per kind of shared data, as the share interface requires.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex mu_;  // guards idle_
  std::vector<CURLM*> idle_;
};

struct ClientCore {
  ClientOptions options;
  ConnectionPool pool;

  explicit ClientCore(ClientOptions o) : options(std::move(o)), pool(options.max_idle_pools) {}
};

// One request and its reply.
class Transfer {
 public:
  Transfer(std::shared_ptr<ClientCore> core, Context ctx, std::shared_ptr<const Request> request,
           std::optional<Clock::time_point> total_deadline);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and waits for the final status line and headers.
  Status Start();
  Result<ResponseStream::Piece> Read(Duration max_wait);

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The absolute target of a redirect reply ("" when none).
  std::string RedirectUrl() const;
  const Request& request() const { return *request_; }
  // `METHOD "url": cause`.
  Error Describe(Error cause) const;

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnPrereq(void* self, char*, char*, int, int);

  Status Setup();
  // Runs curl until `ready()` holds or the exchange ends (`*waited_out` when
  // `wait_until` passed first). Errors are final.
  template <typename Ready>
  Status Pump(Ready ready, std::optional<Clock::time_point> wait_until, bool* waited_out);
  Error TransportError() const;
  Status Failed(Error error);

  std::shared_ptr<ClientCore> core_;
  const ClientOptions& options_;
  Context ctx_;
  std::shared_ptr<const Request> request_;
  std::optional<Clock::time_point> total_deadline_;

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  curl_slist* resolve_list_ = nullptr;
  curl_mime* mime_ = nullptr;
  bool removed_ = false;  // easy_ is no longer in multi_
  CancelRegistration cancel_registration_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // Fields below are touched only on the thread running the exchange (curl
  // calls back inside curl_multi_perform on that thread).
  bool prereq_done_ = false;
  std::optional<Clock::time_point> request_sent_at_;
  bool headers_done_ = false;
  int status_ = 0;
  Headers headers_;
  Headers pending_headers_;
  std::string buffer_;   // body bytes not yet handed out
  bool handed_ = false;  // buffer_ was handed out by the last Read
  int64_t body_bytes_ = 0;
  Clock::time_point last_data_at_;
  Clock::time_point read_started_at_;
  bool reading_ = false;       // a Read is waiting for body bytes
  bool wait_pending_ = false;  // the last Read ended by its own wait, without bytes
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<Error> callback_error_;  // why a callback stopped the transfer
  std::optional<Error> failure_;         // the final error, once there is one
};

}  // namespace base::http::internal

#endif  // BASE_HTTP_TRANSFER_H_
