#include "clients/agent/desktop/internal/auth/client.h"

#include <fmt/core.h>

#include "base/context/context.h"
#include "base/http/url.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "clients/agent/desktop/internal/auth/envelope.h"
#include "clients/agent/desktop/internal/auth/network_error.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::auth {
namespace {

using base::json::Value;

// Error texts quote at most this much of a reply body: a broken server or a
// proxy's error page must not fill the screen or the log.
constexpr size_t kBodyExcerptBytes = 512;

std::string BodyExcerpt(std::string_view body) {
  std::string_view cut = base::text::TruncateToBytes(body, kBodyExcerptBytes);
  std::string out(cut);
  if (cut.size() < body.size()) out += "…";
  return out;
}

base::Error HttpStatusError(int status, std::string_view body) {
  return base::Error(fmt::format("HTTP {}: {}", status, BodyExcerpt(body)));
}

// The platform's refusal: its message, or the code when it sent none.
base::Error Refusal(const internal::Envelope& envelope) {
  if (envelope.message.empty()) return base::Errorf("request refused with code {}", envelope.code);
  return base::Error(envelope.message);
}

// Redirects are followed with the request's headers and body, which carry the
// token or a password: only hops to the same server (or its https form) pass.
base::Status SameServerOnly(const base::http::RedirectInfo& hop) {
  if (base::http::SameServer(hop.from_url, hop.to_url)) return base::Ok();
  return base::Fail(
      base::Errorf("redirect to another server refused: {}", base::http::RedactUrl(hop.to_url)));
}

platformapi::RestOptions RestOptions(const ClientOptions& options) {
  return platformapi::RestOptions{.timeout = options.timeout,
                                  .max_reply_bytes = options.max_reply_bytes,
                                  .redirect_hook = SameServerOnly};
}

}  // namespace

std::string APIBaseURL(std::string_view address) {
  // An empty address is a developer's own server, as the connection hints say.
  std::string base(address.empty() ? apipath::DevelopmentServerURL() : address);
  if (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.ends_with("/api")) base += "/api";
  return base;
}

Client NewClient(std::string_view address, ClientOptions options) {
  return Client(APIBaseURL(address), options);
}

Client::Client(std::string base_url, ClientOptions options)
    : base_url_(std::move(base_url)), rest_(RestOptions(options)) {}

base::Result<Client::Reply> Client::Exchange(const base::http::Request& request) {
  base::Result<Reply> reply = rest_.Exchange(base::Context::Background(), request);
  if (!reply) return base::Fail(ClassifyNetworkError(reply.error(), base_url_));
  return reply;
}

base::Result<Client::Reply> Client::PostNoAuth(std::string_view path, const Value& body) {
  base::http::Request request =
      base::http::Request::Post(base_url_ + std::string(path),
                                base::json::Write(body, base::json::kCompact), "application/json");
  ASSIGN_OR_RETURN(Reply reply, Exchange(request));
  if (reply.status >= 400) return base::Fail(HttpStatusError(reply.status, reply.body));
  return reply;
}

base::Status Client::Register(std::string_view username, std::string_view email,
                              std::string_view password, std::string_view password_confirm,
                              std::string_view verification_code) {
  Value body = Value::MakeObject({
      {"username", username},
      {"email", email},
      {"password", password},
      {"passwordConfirm", password_confirm},
      {"verificationCode", verification_code},
  });
  ASSIGN_OR_RETURN(Reply reply, PostNoAuth("/v1/register", body));
  ASSIGN_OR_RETURN(internal::Envelope envelope, internal::DecodeEnvelope(reply.body));
  if (envelope.code == 0) return base::Ok();
  // The platform puts the detail of a refusal (which field, why) in `data`.
  if (envelope.data && envelope.data->is_string()) {
    const std::string& detail = envelope.data->AsString();
    if (!detail.empty() && detail != envelope.message) {
      return base::Fail(fmt::format("{}：{}", envelope.message, detail));
    }
  }
  return base::Fail(Refusal(envelope));
}

base::Result<LoginResult> Client::CLILogin(std::string_view username, std::string_view password) {
  Value body = Value::MakeObject({
      {"username", username},
      {"password", password},
      {"name", kClientName},
  });
  ASSIGN_OR_RETURN(Reply reply, PostNoAuth("/v1/cli/login", body));
  ASSIGN_OR_RETURN(internal::Envelope envelope, internal::DecodeEnvelope(reply.body));
  if (envelope.code != 0) return base::Fail(Refusal(envelope));
  ASSIGN_OR_RETURN(LoginResult result, internal::DecodeLoginResult(envelope.data),
                   "parse login data");
  // A success without a token would leave the user signed in with nothing.
  if (result.token.empty()) {
    return base::Fail("parse login data: the reply holds no token", base::ErrorKind::kParse);
  }
  return result;
}

base::Status Client::SendCode(std::string_view email) {
  Value body = Value::MakeObject({{"email", email}});
  ASSIGN_OR_RETURN(Reply reply, PostNoAuth("/v1/cli/verification/send-code", body));
  // A reply that is not an envelope counts as sent; one that carries a
  // refusal (a limit reached, an unknown address) is one, even with HTTP 200.
  base::Result<internal::Envelope> envelope = internal::DecodeEnvelope(reply.body);
  if (envelope && envelope->code != 0) return base::Fail(Refusal(*envelope));
  return base::Ok();
}

base::Result<std::vector<std::string>> Client::Roles() {
  if (base::text::TrimSpace(token_).empty()) return base::Fail("not signed in");
  base::http::Request request = base::http::Request::Get(base_url_ + "/v1/user");
  RETURN_IF_ERROR(platformapi::SetBearer(request, token_));
  ASSIGN_OR_RETURN(Reply reply, Exchange(request));
  if (reply.status >= 400) return base::Fail(HttpStatusError(reply.status, reply.body));

  ASSIGN_OR_RETURN(internal::Envelope envelope, internal::DecodeEnvelope(reply.body),
                   "parse profile");
  if (envelope.code != 0) return base::Fail(Refusal(envelope));
  ASSIGN_OR_RETURN(Profile profile, internal::DecodeProfile(envelope.data), "parse profile data");
  std::vector<std::string> slugs;
  for (const RoleSlug& role : profile.roles) {
    std::string_view slug = base::text::TrimSpace(role.slug);
    if (!slug.empty()) slugs.emplace_back(slug);
  }
  return slugs;
}

}  // namespace desktop::auth
