// The five agent tools over the student's local vocabulary store: build a
// set from the material being read, deal flash cards, start and submit a
// check, and file the session as a learning record on the platform.
//
// Each Execute decodes its arguments, takes the process-wide store and
// hands the store's own messages to the model unchanged. Results are compact
// JSON with '<', '>' and '&' escaped. Only the report reaches the platform;
// it asks the credentials function afresh on every call.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_VOCABULARY_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_VOCABULARY_TOOLS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"
#include "clients/agent/desktop/internal/vocab/store.h"

namespace desktop::tools {

// Tool name -> tool.
using ToolMap = std::map<std::string, std::shared_ptr<Tool>>;

// The store a tool call works on.
using VocabStoreFunc = std::function<base::Result<std::shared_ptr<vocab::Store>>()>;

struct VocabularyToolsOptions {
  VocabStoreFunc store = vocab::Default;
  // Receives the report's warning lines (without the line feed); standard
  // error when unset.
  std::function<void(std::string_view line)> warn;
  QuestionClientOptions client;
};

inline constexpr char kVocabularyBuild[] = "vocabulary_build";
inline constexpr char kVocabularyDraw[] = "vocabulary_draw";
inline constexpr char kVocabularyCheckStart[] = "vocabulary_check_start";
inline constexpr char kVocabularyCheckSubmit[] = "vocabulary_check_submit";
inline constexpr char kVocabularyReport[] = "vocabulary_report";

// The five tools, new values on every call.
ToolMap NewVocabularyTools(CredentialsFunc creds, VocabularyToolsOptions options = {});

// Compact JSON, '<', '>' and '&' written as \u003c, \u003e and \u0026.
std::string MarshalJSON(const base::json::Value& value);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_VOCABULARY_TOOLS_H_
