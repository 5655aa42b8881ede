// One-shot translation of a passage the user selected on the page, by the
// configured model: one request on a fresh provider bundle, no tools, no
// state kept between calls. The model is asked for a JSON object; a reply
// that is not one is still a translation (the whole reply is the text).
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_TRANSLATOR_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_TRANSLATOR_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/services/chat/provider_bundle.h"

namespace desktop::services {

class Dispatcher;

inline constexpr size_t kTranslateMaxRunes = 600;
inline constexpr int64_t kTranslateMaxTokens = 4000;
inline constexpr std::chrono::seconds kTranslateTimeout{45};

struct Translation {
  std::string source;  // "zh", "en" or "other"
  std::string target;  // "zh" or "en" (or what the model's own target normalises to)
  std::string text;
  bool operator==(const Translation&) const = default;
};
base::json::Value ToJson(const Translation& translation);

// Trimmed and lower-cased: "" and "auto" give "" (automatic); "en",
// "english", "英文" give "en"; "zh", "zh-cn", "chinese", "中文" give "zh";
// anything else fails with "不支持的目标语言：" and the target as passed.
base::Result<std::string> NormalizeTranslateTarget(std::string_view target);
// Trimmed and lower-cased: "" stays ""; the English and Chinese spellings
// above (and "zh-hans") give "en" or "zh"; anything else "other".
std::string NormalizeLangCode(std::string_view code);
// "zh" for "en", "en" for anything else.
std::string OppositeOf(std::string_view lang);
// "zh" when the text has a Han character and at least as many Han characters
// as ASCII letters; "en" otherwise.
std::string DetectLang(std::string_view text);
// The reply without a surrounding Markdown code fence.
std::string StripFences(std::string_view reply);
// The span from the first "{" to the last "}", or "" when there is none.
std::string_view JsonObject(std::string_view text);
// The system prompt for a normalised target ("zh", "en" or "" for automatic).
std::string TranslateSystemPrompt(std::string_view target);
// The model's reply read against the selected text and the normalised target.
Translation ParseTranslation(std::string_view reply, std::string_view selected,
                             std::string_view target);

class Translator {
 public:
  // `factory` returns the installed provider factory, empty before the model
  // bootstrap.
  explicit Translator(std::function<ProviderBundleFactory()> factory,
                      std::chrono::milliseconds timeout = kTranslateTimeout);

  base::Result<Translation> Translate(std::string_view text, std::string_view target) const;

 private:
  const std::function<ProviderBundleFactory()> factory_;
  const std::chrono::milliseconds timeout_;
};

// Translate under "AgentService".
void RegisterTranslator(Dispatcher& dispatcher, Translator& translator);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_TRANSLATOR_H_
