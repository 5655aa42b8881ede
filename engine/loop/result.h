// What a run returns, and the statistics it is built from.
#ifndef ENGINE_LOOP_RESULT_H_
#define ENGINE_LOOP_RESULT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "engine/provider/provider.h"
#include "engine/types/types.h"

namespace engine::loop {

struct RunResult {
  std::string final_text;
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  int64_t turns = 0;
  std::chrono::nanoseconds duration{0};
  std::optional<base::Error> err;
};

// Per-run figures, filled by the streaming round.
class RunStats {
 public:
  RunStats() : start_(std::chrono::steady_clock::now()) {}
  void AddUsage(int64_t input, int64_t output) {
    input_tokens_ += input;
    output_tokens_ += output;
  }
  void AddTurn() { ++turns_; }
  // The terminal text of the reply's completion calls (the last wins) and its
  // content as the last answer when not blank.
  void RecordAssistantTurn(const std::string& content, const std::vector<types::ToolCall>& calls);
  std::string FinalDeliverable() const {
    return terminal_text_.empty() ? last_answer_ : terminal_text_;
  }
  RunResult Result(std::optional<base::Error> err) const;

 private:
  std::chrono::steady_clock::time_point start_;
  int64_t turns_ = 0;
  int64_t input_tokens_ = 0;
  int64_t output_tokens_ = 0;
  std::string terminal_text_;
  std::string last_answer_;
};

// True when `s` holds nothing but ASCII white space (an empty reply).
bool IsBlank(const std::string& s);

// The "result" of an attempt_completion call or the "response" of a
// plan_mode_respond call, when it is a non-empty JSON string.
std::optional<std::string> TerminalToolText(const types::ToolCall& call);

}  // namespace engine::loop

#endif  // ENGINE_LOOP_RESULT_H_
