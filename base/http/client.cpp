/*
 * Runs an HTTP request as a chain of transfers, one per redirect hop, and hands the last one out
 * as a stream. Open checks the URL, starts a transfer, and either wraps it in a StreamImpl or
 * builds the next request from the reply and goes round again. Do is Open followed by ReadAll. The
 * time limit for the whole exchange and the https-to-http rule are settled once, before the first
 * hop, so they hold over the chain.
 */
#include "base/http/client.h"

#include <fmt/core.h>

#include "base/http/transfer.h"
#include "base/http/url.h"

namespace base::http {
namespace {

using internal::ClientCore;
using internal::Clock;
using internal::Transfer;

bool IsRedirect(int status) {
  // Other 3xx replies, such as 304, reach the caller as ordinary replies.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that carry a credential: they travel only to the server they were
// meant for.
constexpr std::string_view kCredentialHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                                   "X-Api-Key", "Api-Key"};

bool CarriesCredential(const Headers& headers) {
  for (std::string_view name : kCredentialHeaders) {
    if (headers.Has(name)) return true;
  }
  return false;
}

// The request a redirect leads to: 301 and 302 after a POST, and 303 after
// anything but HEAD, become a GET without a body; credentials do not travel
// to another origin.
Request NextRequest(const Request& from, int status, std::string to) {
  Request next = from;
  next.url = std::move(to);
  // A PUT answered with 302 stays a PUT with its body; answered with 303 it becomes a GET.
  bool to_get = (status == 303 && from.method != "HEAD") ||
                ((status == 301 || status == 302) && from.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.clear();
    next.multipart.clear();
    // These two describe the body just cleared and would announce bytes that are not sent.
    next.headers.Remove("Content-Type");
    next.headers.Remove("Content-Length");
  }
  // Compares with the previous hop, not the first address. Headers removed here stay gone, because
  // the next hop is built from this request, even if it leads back to the first server.
  if (!SameServer(from.url, next.url)) {
    for (std::string_view name : kCredentialHeaders) next.headers.Remove(name);
  }
  return next;
}

class StreamImpl : public ResponseStream {
 public:
  // Members are initialised in declaration order, so transfer_ must stay declared first: the other
  // three are read from it.
  explicit StreamImpl(std::unique_ptr<Transfer> transfer)
      : transfer_(std::move(transfer)),
        status_(transfer_->status()),
        headers_(transfer_->headers()),
        url_(transfer_->request().url) {}

  int status() const override { return status_; }
  const Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }

  Result<Piece> Read(Duration max_wait) override {
    if (!transfer_) return Fail("read on a closed response stream", ErrorKind::kIo);
    return transfer_->Read(max_wait);
  }

  // Status, headers and url are copies and stay readable afterwards; only Read fails, with kIo.
  void Close() override { transfer_.reset(); }

 private:
  std::unique_ptr<Transfer> transfer_;
  int status_;
  Headers headers_;
  std::string url_;
};

}  // namespace

Result<std::string> ResponseStream::ReadAll(size_t limit) {
  std::string out;
  while (true) {
    ASSIGN_OR_RETURN(Piece piece, Read());
    if (piece.kind == Piece::Kind::kEnd) return out;
    // out never grows past limit, so the subtraction cannot wrap. With limit 50 and 40 bytes held,
    // a piece of 11 fails and one of 10 fits.
    if (piece.data.size() > limit - out.size()) {
      Close();
      return Fail(fmt::format("response body exceeds {} bytes", limit), ErrorKind::kTooLarge);
    }
    out.append(piece.data);
  }
}

Result<std::string> ResponseStream::ReadPrefix(size_t limit, bool* truncated) {
  std::string out;
  bool cut = false;
  while (true) {
    ASSIGN_OR_RETURN(Piece piece, Read());
    if (piece.kind == Piece::Kind::kEnd) break;
    size_t room = limit - out.size();
    // Once out is full, room is 0 and any further byte sets cut; a body of exactly limit bytes
    // leaves it false. Reading goes on to the end, so a late failure still fails the call and
    // leaves *truncated unwritten.
    if (piece.data.size() > room) cut = true;
    out.append(piece.data.substr(0, std::min(room, piece.data.size())));
  }
  if (truncated != nullptr) *truncated = cut;
  return out;
}

struct Client::Impl : ClientCore {
  using ClientCore::ClientCore;
};

Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

Result<std::unique_ptr<ResponseStream>> Client::Open(const Context& ctx, const Request& request) {
  const ClientOptions& o = impl_->options;
  // Used only in the error text below; the request itself is passed on unchanged.
  std::string method = request.method.empty() ? "GET" : request.method;
  RETURN_IF_ERROR(ParseUrl(request.url), fmt::format("{} \"{}\"", method, RedactUrl(request.url)));
  std::optional<Clock::time_point> total_deadline;
  // A fixed point in time shared by all hops, so a chain of redirects cannot stretch the limit.
  if (o.total_timeout > kNoTimeout) total_deadline = Clock::now() + o.total_timeout;

  // A request that set out with a credential is never led from https to
  // plain http, even after the credential was dropped: its body and the
  // request's very shape would then cross the network in clear text.
  const bool credentialed = CarriesCredential(request.headers);
  auto current = std::make_shared<const Request>(request);
  for (int hops = 0;; ++hops) {
    auto transfer = std::make_unique<Transfer>(impl_, ctx, current, total_deadline);
    RETURN_IF_ERROR(transfer->Start());
    if (o.redirects == RedirectPolicy::kRefuse || !IsRedirect(transfer->status())) {
      return std::unique_ptr<ResponseStream>(std::make_unique<StreamImpl>(std::move(transfer)));
    }
    std::string to = transfer->RedirectUrl();
    // Without an address to go to, the redirect reply itself is the answer.
    if (to.empty()) {
      return std::unique_ptr<ResponseStream>(std::make_unique<StreamImpl>(std::move(transfer)));
    }
    // With a maximum of 10, ten redirects are followed and the eleventh redirect reply fails.
    if (hops >= o.max_redirects) {
      return Fail(transfer->Describe(Error(fmt::format("stopped after {} redirects", hops))));
    }
    Result<Url> target = ParseUrl(to);
    if (!target)
      return Fail(transfer->Describe(Error::Wrap("redirect", std::move(target).error())));
    Result<Url> here = ParseUrl(current->url);
    if (credentialed && target->scheme == "http" && here && here->scheme == "https") {
      return Fail(transfer->Describe(
          Error(fmt::format("redirect from https to http refused: {}", RedactUrl(to)),
                ErrorKind::kInvalidArgument)));
    }
    // `to` is copied, not moved, because the hook's info still needs it.
    Request next = NextRequest(*current, transfer->status(), to);
    if (o.redirects == RedirectPolicy::kAsk && o.redirect_hook) {
      RedirectInfo info{transfer->status(), current->url, to, next.method, hops};
      if (Status allowed = o.redirect_hook(info); !allowed) {
        return Fail(transfer->Describe(std::move(allowed).error()));
      }
    }
    // Ends this exchange before the next begins; everything needed from its reply has been read by
    // now.
    transfer.reset();
    current = std::make_shared<const Request>(std::move(next));
  }
}

Result<Response> Client::Do(const Context& ctx, const Request& request) {
  ASSIGN_OR_RETURN(std::unique_ptr<ResponseStream> stream, Open(ctx, request));
  Response response;
  response.status = stream->status();
  response.headers = stream->headers();
  response.url = stream->url();
  // A failure while reading the body fails the whole call; the status and headers already gathered
  // are not returned.
  ASSIGN_OR_RETURN(response.body, stream->ReadAll());
  return response;
}

}  // namespace base::http
