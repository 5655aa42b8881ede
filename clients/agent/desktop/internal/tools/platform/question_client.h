// The client every platform tool family talks to the education platform's
// REST API through.
//
// Each request asks the credentials function afresh for the server address
// and the sign-in token, so signing in or out takes effect on the next call
// without rebuilding any tool. A request carries "Authorization: Bearer
// <token>" (and "Content-Type: application/json" when it has a body), runs
// under the caller's context and the client's overall time-out, reads at most
// 8 MiB of the reply and is never retried. The client holds nothing else:
// one instance serves all tools of a family from any number of threads.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_CLIENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"
#include "clients/agent/desktop/internal/platformapi/rest.h"

namespace desktop::tools {

struct PlatformCredentials {
  std::string base_url;  // the server address the user signed in to
  std::string token;     // the sign-in token
};

// Called on every request, from any thread.
using CredentialsFunc = std::function<PlatformCredentials()>;

inline constexpr char kNoCredentialsMessage[] =
    "backend credentials not set — log in to Zendro first";

struct QuestionClientOptions {
  // The whole request: connecting, sending and reading the reply.
  std::chrono::milliseconds timeout{30'000};
  // Reply bytes read at most; the rest is left unread.
  size_t max_reply_bytes = 8 * 1024 * 1024;
};

// The HTTP status and the platform's code of a refusal, attached to the
// errors of Post and Get that come from a reply.
struct PlatformRefusal {
  int http_status = 0;
  int64_t code = 0;
};

class QuestionClient {
 public:
  struct Reply {
    platformapi::Envelope envelope;
    int http_status = 0;
  };

  explicit QuestionClient(CredentialsFunc creds, QuestionClientOptions options = {});

  // One exchange; `payload` is sent as compact JSON with sorted keys when
  // given. Fails with kNoCredentialsMessage (sending nothing) when the address
  // or the token is empty, "request failed: <cause>" on a transport failure,
  // time-out or cancellation, and, for a reply that is no envelope, "HTTP
  // <status>: <body trimmed>" at status 400 or more, else "unexpected
  // response: <reader's message>". A reply that is an envelope is returned
  // whatever its status and code.
  base::Result<Reply> Do(const base::Context& ctx, std::string_view method, std::string_view path,
                         const base::json::Value* payload) const;
  // Do with "POST"; the code is not judged.
  base::Result<Reply> PostEnvelope(const base::Context& ctx, std::string_view path,
                                   const base::json::Value& payload) const;
  // POST, then judge: an HTTP status of 400 or more or a non-zero code fails
  // with platformapi::HttpMessage alone; otherwise the reply's raw `data`.
  base::Result<std::string> Post(const base::Context& ctx, std::string_view path,
                                 const base::json::Value& payload) const;
  // As Post with "GET" and no body (so no content type either).
  base::Result<std::string> Get(const base::Context& ctx, std::string_view path) const;

 private:
  base::Result<std::string> Judge(base::Result<Reply> reply) const;

  CredentialsFunc creds_;
  platformapi::RestClient rest_;
};

// A client over `creds` with a new HTTP client (30-second time-out unless
// the options say otherwise).
std::shared_ptr<QuestionClient> NewQuestionClient(CredentialsFunc creds,
                                                  QuestionClientOptions options = {});

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_CLIENT_H_
