// The small client of the education platform's account API: register an
// account, sign in for a token, have a verification code mailed, and read the
// signed-in account's role slugs.
//
// It sends credentials only when reading the profile, and turns network
// failures into Chinese messages that tell the user what to check (see
// network_error.h). The hub builds a fresh client for each call from the
// server address the user typed or stored. Requests take no caller context:
// only the whole-request time-out ends them. Nothing is retried.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_CLIENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/http/request.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/platformapi/rest.h"

namespace desktop::auth {

// The JSON body of a registration; every key is always written.
struct RegisterRequest {
  std::string username;
  std::string email;
  std::string password;
  std::string password_confirm;   // "passwordConfirm"
  std::string verification_code;  // "verificationCode"
};

// The `data` of a sign-in reply. The expiry is kept as the platform's text.
struct LoginResult {
  std::string token;
  std::string expires_at;  // "expiresAt"
  std::string username;
  std::string email;
  bool is_admin = false;  // "isAdmin"
  bool operator==(const LoginResult&) const = default;
};

struct RoleSlug {
  std::string slug;
};

// The `data` of a profile reply.
struct Profile {
  std::string username;
  std::string email;
  std::vector<RoleSlug> roles;
};

struct ClientOptions {
  // The whole request, connection and reply body included.
  std::chrono::milliseconds timeout{30'000};
  // Reply bytes read at most; the rest is dropped.
  size_t max_reply_bytes = 1 << 20;
};

// Sent as "name" at sign-in: the platform records which client signed in.
inline constexpr char kClientName[] = "velmora";

class Client {
 public:
  // `base_url` is used as given; NewClient derives it from a server address.
  explicit Client(std::string base_url, ClientOptions options = {});

  // The API base, ending in "/api".
  const std::string& base_url() const { return base_url_; }
  const std::string& token() const { return token_; }
  void SetToken(std::string token) { token_ = std::move(token); }

  // POST "/v1/register". A refusal is the platform's message, followed by a
  // full-width colon and the reply's `data` when that is a different text.
  base::Status Register(std::string_view username, std::string_view email,
                        std::string_view password, std::string_view password_confirm,
                        std::string_view verification_code);
  // POST "/v1/cli/login" with the user name, password and kClientName.
  base::Result<LoginResult> CLILogin(std::string_view username, std::string_view password);
  // POST "/v1/cli/verification/send-code". A reply whose envelope carries a
  // non-zero `code` is a refusal, whatever its HTTP status.
  base::Status SendCode(std::string_view email);
  // GET "/v1/user" with the token: the account's role slugs, trimmed, blank
  // ones left out, in the order received. Fails with "not signed in" before
  // any request when the token is blank.
  base::Result<std::vector<std::string>> Roles();

 private:
  using Reply = platformapi::RestReply;
  // Sends one request and reads at most max_reply_bytes of the reply (a read
  // failure ends the body: what arrived is used). Transport failures are
  // classified.
  base::Result<Reply> Exchange(const base::http::Request& request);
  // POSTs `body` as JSON without credentials; a status of 400 or more fails
  // with "HTTP %d: %s".
  base::Result<Reply> PostNoAuth(std::string_view path, const base::json::Value& body);

  std::string base_url_;
  std::string token_;
  platformapi::RestClient rest_;
};

// A client for a server address: an empty address stands for the platform's
// local development server (apipath::DevelopmentServerURL, a build setting,
// "http://localhost:8080" by default); one trailing "/" is dropped and "/api"
// appended unless the address then ends with it (compared exactly). Nothing
// is trimmed or validated.
Client NewClient(std::string_view address, ClientOptions options = {});

// The API base NewClient uses for `address`.
std::string APIBaseURL(std::string_view address);

}  // namespace desktop::auth

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AUTH_CLIENT_H_
