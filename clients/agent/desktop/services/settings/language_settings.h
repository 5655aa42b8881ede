// The answer language ("zh" or "en") and the user's own prompt rules: both
// kept in the settings file, handed to new session agents by the hub and
// pushed to every existing agent when they change.
//
// A change is saved first; only a saved change reaches the hub's field and
// then the agents, each outside the agent-table lock (an agent in the middle
// of a turn applies it when its turn ends). One agent that fails to apply it
// is only logged.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LANGUAGE_SETTINGS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LANGUAGE_SETTINGS_H_

#include <mutex>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

// "en" for a text of two or more bytes beginning with "en" in any letter
// case ("en", "English", "en-GB"); "zh" for anything else, "" included.
std::string NormalizedLang(std::string_view lang);

class LanguageSettings {
 public:
  // `env` locates the settings file; it must outlive this object.
  explicit LanguageSettings(AgentService& hub,
                            const config::Environment& env = config::Environment::System());

  std::string GetLanguage() const;
  // "load config: ..." or "save config: ..."; after either nothing changed.
  base::Status SetLanguage(std::string_view lang);
  std::string GetPromptRules() const;
  // The rules are kept exactly as given, surrounding blanks included.
  base::Status SetPromptRules(std::string rules);

 private:
  AgentService& hub_;
  const config::Environment& env_;
  // Held from a save until every agent has the value, so that when two
  // changes race the file, the hub and the agents end with the same one.
  // The agent-table lock is never taken under it for longer than a copy.
  std::mutex save_mu_;
};

// GetLanguage, SetLanguage, GetPromptRules and SetPromptRules under "AgentService".
void RegisterLanguageSettings(Dispatcher& dispatcher, LanguageSettings& settings);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LANGUAGE_SETTINGS_H_
