/*
 * Decides whether streamed arguments can go out as JSON. FinishToolInput leaves the verdict to the
 * full JSON check and uses the brace count only to know when to stop appending.
 */
#include "engine/provider/toolargs/toolargs.h"

#include "base/json/reader.h"
#include "base/text/trim.h"

namespace engine::provider::toolargs {

bool IsValidJSON(std::string_view text) {
  std::string_view t = base::text::TrimSpace(text);
  return !t.empty() && base::json::IsValid(t);
}

bool IsCompleteJSONObject(std::string_view text) {
  std::string_view t = base::text::TrimSpace(text);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
  int open = 0, close = 0;
  bool in_string = false, escaped = false;
  for (char c : t) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (in_string) continue;
    if (c == '{') ++open;
    if (c == '}') ++close;
  }
  return open > 0 && open == close;
}

std::optional<std::string> FinishToolInput(std::string_view input, bool* repaired) {
  if (repaired != nullptr) *repaired = false;
  if (input.empty()) return std::string("{}");
  if (IsValidJSON(input)) return std::string(input);
  std::string fixed(input);
  // For {"a":{"b":1 the count is 2 open and 0 closed, so two braces are added. {"a":1, balances
  // after one yet is still not JSON, hence the check that follows.
  for (int i = 0; i < 10 && !IsCompleteJSONObject(fixed); ++i) fixed.push_back('}');
  if (!IsValidJSON(fixed)) return std::nullopt;
  if (repaired != nullptr) *repaired = true;
  return fixed;
}

}  // namespace engine::provider::toolargs
