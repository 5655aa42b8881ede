/*
 * Hands out a fixed mask in place of any non-empty token, and reads the settings file only when
 * that exact mask comes back.
 */
#include "clients/agent/desktop/services/account/masked_token.h"

#include "clients/agent/desktop/internal/config/config.h"

namespace desktop::services {

std::string MaskToken(std::string_view token) { return token.empty() ? "" : kMaskedToken; }

std::string UnmaskToken(std::string_view given, const config::Environment& env) {
  if (given != kMaskedToken) return std::string(given);
  base::Result<config::Config> stored = config::Load(env);
  if (!stored.has_value()) return "";
  return stored->auth_token;
}

}  // namespace desktop::services
