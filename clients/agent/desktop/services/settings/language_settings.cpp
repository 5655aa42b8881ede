#include "clients/agent/desktop/services/settings/language_settings.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "base/log/log.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

// Saves one change through the process-wide settings update, telling a
// failed read ("load config") from a failed write ("save config"): the
// change runs only once the file has been read.
base::Status SaveSetting(const config::Environment& env,
                         const std::function<void(config::Config&)>& change) {
  bool loaded = false;
  auto saved = config::Update(
      [&](config::Config& c) -> base::Status {
        loaded = true;
        change(c);
        return base::Ok();
      },
      env);
  if (saved.has_value()) return base::Ok();
  return base::Fail(base::Error::Wrap(loaded ? "save config" : "load config", saved.error()));
}

}  // namespace

std::string NormalizedLang(std::string_view lang) {
  if (lang.size() >= 2 && (lang[0] == 'e' || lang[0] == 'E') && (lang[1] == 'n' || lang[1] == 'N'))
    return "en";
  return "zh";
}

LanguageSettings::LanguageSettings(AgentService& hub, const config::Environment& env)
    : hub_(hub), env_(env) {}

std::string LanguageSettings::GetLanguage() const { return NormalizedLang(hub_.Lang()); }

base::Status LanguageSettings::SetLanguage(std::string_view lang) {
  std::string value = NormalizedLang(lang);
  std::lock_guard lock(save_mu_);
  RETURN_IF_ERROR(SaveSetting(env_, [&](config::Config& c) { c.lang = value; }));
  hub_.SetLang(value);
  for (const auto& agent : hub_.Agents()) {
    if (auto s = agent->SetLang(value); !s.has_value())
      base::log::Infof("apply language: {}", s.error().message());
  }
  return base::Ok();
}

std::string LanguageSettings::GetPromptRules() const { return hub_.CustomRules(); }

base::Status LanguageSettings::SetPromptRules(std::string rules) {
  std::lock_guard lock(save_mu_);
  RETURN_IF_ERROR(SaveSetting(env_, [&](config::Config& c) { c.custom_rules = rules; }));
  hub_.SetCustomRules(rules);
  for (const auto& agent : hub_.Agents()) {
    if (auto s = agent->SetCustomRules(rules); !s.has_value())
      base::log::Infof("apply prompt rules: {}", s.error().message());
  }
  return base::Ok();
}

void RegisterLanguageSettings(Dispatcher& d, LanguageSettings& s) {
  const std::string n = kAgentServiceName;
  d.Register(n, "GetLanguage", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetLanguage()); });
  d.Register(n, "SetLanguage", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string language, bound::Text(a, 0));
    return bound::Done(s.SetLanguage(language));
  });
  d.Register(n, "GetPromptRules", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetPromptRules()); });
  d.Register(n, "SetPromptRules", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string rules, bound::Text(a, 0));
    return bound::Done(s.SetPromptRules(std::move(rules)));
  });
}

}  // namespace desktop::services
