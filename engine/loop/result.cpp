/*
 * Picks the text a run hands back and bundles it with the usage figures. Each assistant turn feeds
 * RunStats the completion text parsed from its tool calls along with its plain content, and Result
 * turns what has been gathered so far into a RunResult.
 */
#include "engine/loop/result.h"

#include "base/json/reader.h"

namespace engine::loop {

bool IsBlank(const std::string& s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

std::optional<std::string> TerminalToolText(const types::ToolCall& call) {
  const char* key = call.name == "attempt_completion"  ? "result"
                    : call.name == "plan_mode_respond" ? "response"
                                                       : nullptr;
  if (key == nullptr) return std::nullopt;
  // Malformed JSON, a non-object, a missing key or an empty string all give nullopt, so such a
  // call leaves earlier terminal text untouched.
  auto parsed = base::json::Parse(call.input);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::json::Value* v = parsed->Find(key);
  if (v == nullptr || !v->is_string() || v->AsString().empty()) return std::nullopt;
  return v->AsString();
}

void RunStats::RecordAssistantTurn(const std::string& content,
                                   const std::vector<types::ToolCall>& calls) {
  for (const types::ToolCall& call : calls) {
    if (auto text = TerminalToolText(call)) terminal_text_ = *text;
  }
  // A reply made only of tool calls can have blank content, which must not erase the earlier
  // answer.
  if (!IsBlank(content)) last_answer_ = content;
}

RunResult RunStats::Result(std::optional<base::Error> err) const {
  RunResult r;
  r.final_text = FinalDeliverable();
  r.input_tokens = input_tokens_;
  r.output_tokens = output_tokens_;
  r.turns = turns_;
  r.duration = std::chrono::steady_clock::now() - start_;
  r.err = std::move(err);
  return r;
}

}  // namespace engine::loop
