/*
 * Maps a provider's base address to the settings of a known gateway and builds the hook that
 * writes them into a client's ProviderConfig. PolicyFor picks the row, and the hook then sets the
 * headers, the content transform and, where they apply, the per-request headers. The SessionState
 * is shared between its owner and the installed callback, so an id changed with Set or Rotate
 * reaches the next request without rebuilding the client.
 */
#include "clients/agent/desktop/internal/agent/provider_policy.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/agent/request_content.h"

#ifndef ZK_GATEWAY_DOMAIN
#define ZK_GATEWAY_DOMAIN "gateway.zendro.example"
#endif

namespace desktop::agent {

std::string_view GatewayDomain() { return ZK_GATEWAY_DOMAIN; }

std::vector<PolicyRow> PoliciesFor(std::string gateway_domain) {
  if (gateway_domain.empty()) return {};  // an empty match text would match every address
  return {PolicyRow{std::move(gateway_domain), ProviderPolicy{{}, kSessionHeader, false}}};
}

const std::vector<PolicyRow>& ProviderPolicies() {
  // Built once, on the first call, and never changed afterwards, so the returned reference stays
  // valid and can be read from several threads.
  static const std::vector<PolicyRow> rows = PoliciesFor(std::string(GatewayDomain()));
  return rows;
}

ProviderPolicy PolicyFor(std::string_view base_url, const std::vector<PolicyRow>& rows) {
  // Row order decides between overlapping matches: a more specific text has to stand before a
  // shorter one that it contains.
  for (const PolicyRow& row : rows) {
    if (base_url.find(row.match) != std::string_view::npos) return row.policy;
  }
  return {};
}

std::string NewSessionID(const base::crypto::RandomSource& random) {
  std::array<uint8_t, 16> b{};
  if (!random(b).has_value()) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("session-{}",
                       std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  // The masks keep the random low bits and force the high ones: 0xab becomes 0x4b here, and 0xff
  // becomes 0xbf in the next line.
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

void SessionState::Set(std::string id) {
  std::unique_lock lock(mu_);
  session_id_ = std::move(id);
}

// The id is made before Set takes the lock, so readers don't wait on the random source.
void SessionState::Rotate() { Set(NewSessionID()); }

std::string SessionState::Current() const {
  std::shared_lock lock(mu_);
  return session_id_;
}

std::shared_ptr<SessionState> NewSessionState(std::string id) {
  return std::make_shared<SessionState>(std::move(id));
}

ProviderDecorator NewProviderDecorator(std::map<std::string, std::string> extra_headers,
                                       std::shared_ptr<SessionState> state, ContentRules rules,
                                       std::vector<PolicyRow> policies) {
  return
      [extra_headers = std::move(extra_headers), state = std::move(state), rules = std::move(rules),
       policies = std::move(policies)](engine::provider::ProviderConfig& config) {
        ProviderPolicy policy = PolicyFor(config.base_url, policies);
        // Later writes to the same name replace earlier ones: extra_headers beat config.headers,
        // and both beat this default.
        std::map<std::string, std::string> headers{{"User-Agent", kUserAgent}};
        for (const auto& [name, value] : config.headers) headers[name] = value;
        for (const auto& [name, value] : extra_headers) headers[name] = value;
        config.headers = std::move(headers);
        // Captures copies, so the transform can outlive the hook; the copied rules still point to
        // the same ImageGrants, and later grants are seen.
        config.content_transform = [policy, rules](const std::string& role,
                                                   const std::string& content) {
          return BuildRequestContent(content, role, policy, rules);
        };
        if (!policy.session_header.empty() && state) {
          config.dynamic_headers = [header = policy.session_header, state] {
            return std::map<std::string, std::string>{{header, state->Current()}};
          };
        }
      };
}

}  // namespace desktop::agent
