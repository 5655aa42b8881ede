// How the desktop adjusts every model client before it is made: a fixed
// User-Agent, the quirks of known gateways chosen by base address (a session
// header that groups one agent's requests), and the content transform that
// sends image markers as inline images.
//
// SessionState holds the gateway session id of one provider bundle; the
// client reads it for every request, from its request threads.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROVIDER_POLICY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROVIDER_POLICY_H_

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/random.h"
#include "engine/provider/provider.h"

namespace desktop::agent {

struct ContentRules;

inline constexpr char kUserAgent[] = "zendro-velmora/1.0";
inline constexpr char kSessionHeader[] = "x-opencode-session";

struct ProviderPolicy {
  // Carried only: the decorator does not send a policy's extra headers.
  std::map<std::string, std::string> extra_headers;
  std::string session_header;        // empty: none
  bool no_tool_image_parts = false;  // the gateway refuses images in tool results
};

// A policy applies when `match` occurs anywhere in the base address.
struct PolicyRow {
  std::string match;
  ProviderPolicy policy;
};

// The gateway domain this build was configured with.
std::string_view GatewayDomain();
// The table with its one row: the gateway domain with the session header.
std::vector<PolicyRow> PoliciesFor(std::string gateway_domain);
// PoliciesFor(GatewayDomain()).
const std::vector<PolicyRow>& ProviderPolicies();

// The policy of the first matching row; the empty policy when none matches.
ProviderPolicy PolicyFor(std::string_view base_url,
                         const std::vector<PolicyRow>& rows = ProviderPolicies());

// A random lower-case UUID (version 4); "session-<Unix nanoseconds>" when the
// random source fails.
std::string NewSessionID(const base::crypto::RandomSource& random = base::crypto::SystemRandom);

class SessionState {
 public:
  explicit SessionState(std::string id) : session_id_(std::move(id)) {}
  void Set(std::string id);
  // A fresh id from NewSessionID.
  void Rotate();
  std::string Current() const;

 private:
  mutable std::shared_mutex mu_;  // guards session_id_
  std::string session_id_;
};

std::shared_ptr<SessionState> NewSessionState(std::string id);

using ProviderDecorator = std::function<void(engine::provider::ProviderConfig&)>;

// The hook that adjusts a client's configuration: User-Agent first, then the
// configured headers over it (a configured User-Agent wins); the content
// transform with `rules`; with a session state and a policy that names a
// session header, that header with the state's current id on every request.
ProviderDecorator NewProviderDecorator(std::map<std::string, std::string> extra_headers,
                                       std::shared_ptr<SessionState> state, ContentRules rules,
                                       std::vector<PolicyRow> policies = ProviderPolicies());

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROVIDER_POLICY_H_
