// How a run reports progress to its caller.
//
// The loop calls StreamCallback as a turn proceeds. Two optional extensions
// are looked for on the object at run time with dynamic_cast: MultiAskCallback
// (questions that allow several answers) and CompactionAware (told about a
// compaction that can be anchored in stored history).
#ifndef ENGINE_PROVIDER_CALLBACK_H_
#define ENGINE_PROVIDER_CALLBACK_H_

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "engine/provider/provider.h"

namespace engine::compact {
struct Result;
}

namespace engine::provider {

class StreamCallback {
 public:
  virtual ~StreamCallback() = default;
  // The question tool needs the user's answer; the answer becomes the tool result.
  virtual base::Result<std::string> AskFollowupQuestion(
      const std::string& question, const std::vector<std::string>& options) = 0;
  // Compaction finished; the detail gives the remaining tokens.
  virtual void OnCompactionEnd(const std::string& detail) = 0;
  // Compaction begins; the detail gives the token budget.
  virtual void OnCompactionStart(const std::string& detail) = 0;
  // The run ended without error (also when the user aborted it).
  virtual void OnComplete() = 0;
  virtual void OnContent(const std::string& delta) = 0;
  virtual void OnError(const base::Error& error) = 0;
  virtual void OnReasoning(const std::string& delta) = 0;
  // A failed model request is about to be repeated after `delay`; attempts count from 1.
  virtual void OnRetry(int attempt, const base::Error& error, std::chrono::milliseconds delay) = 0;
  virtual void OnStreamStart() = 0;
  virtual void OnTaskCreated(const std::string& task_id) = 0;
  // `failed` says the call did not give the tool's own result: the tool
  // reported an error, or the call was refused, denied or never run; the
  // result then is the text the model is told instead.
  virtual void OnToolCallComplete(const ToolCall& call, const std::string& result, bool failed) = 0;
  virtual void OnToolCallStart(const ToolCall& call) = 0;
  virtual void OnToolCallUpdate(const ToolCall& call, const std::string& status) = 0;
};

class MultiAskCallback {
 public:
  virtual ~MultiAskCallback() = default;
  virtual base::Result<std::string> AskFollowupQuestionMulti(
      const std::string& question, const std::vector<std::string>& options,
      bool allow_multiple) = 0;
};

class CompactionAware {
 public:
  virtual ~CompactionAware() = default;
  virtual void OnCompactionApplied(const compact::Result& result) = 0;
};

// Console use: every On... does nothing; questions are asked on `out` and
// answered with one line of `in` (standard output and input by default).
class StreamCallbackAdapter : public StreamCallback, public MultiAskCallback {
 public:
  StreamCallbackAdapter();
  StreamCallbackAdapter(std::istream& in, std::ostream& out) : in_(&in), out_(&out) {}

  base::Result<std::string> AskFollowupQuestion(const std::string& question,
                                                const std::vector<std::string>& options) override;
  base::Result<std::string> AskFollowupQuestionMulti(const std::string& question,
                                                     const std::vector<std::string>& options,
                                                     bool allow_multiple) override;
  void OnCompactionEnd(const std::string&) override {}
  void OnCompactionStart(const std::string&) override {}
  void OnComplete() override {}
  void OnContent(const std::string&) override {}
  void OnError(const base::Error&) override {}
  void OnReasoning(const std::string&) override {}
  void OnRetry(int, const base::Error&, std::chrono::milliseconds) override {}
  void OnStreamStart() override {}
  void OnTaskCreated(const std::string&) override {}
  void OnToolCallComplete(const ToolCall&, const std::string&, bool) override {}
  void OnToolCallStart(const ToolCall&) override {}
  void OnToolCallUpdate(const ToolCall&, const std::string&) override {}

 private:
  std::istream* in_;
  std::ostream* out_;
};

// Maps a typed answer onto offered options: a whole number from 1 to the
// number of options becomes that option's text; with `allow_multiple` the
// answer is split at commas and each trimmed, non-empty piece is mapped, the
// pieces joined with ", " (the trimmed answer when no piece is left).
std::string MapAnswerToOptions(const std::string& answer, const std::vector<std::string>& options,
                               bool allow_multiple);

}  // namespace engine::provider

#endif  // ENGINE_PROVIDER_CALLBACK_H_
