// What a session agent reports of a turn to the desktop (the hub implements
// it): the engine's callback in desktop form, less tool progress. Four
// optional abilities are looked for on the object at run time with
// dynamic_cast; a callback without them loses compaction and retry notices,
// and its multi-select questions arrive as single-select ones.
//
// Calls arrive on the engine's threads (the turn's thread and its stream and
// tool tasks); an implementation guards what it shares.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_STREAM_CALLBACK_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_STREAM_CALLBACK_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "engine/compact/strategy.h"

namespace desktop::agent {

class StreamCallback {
 public:
  virtual ~StreamCallback() = default;
  virtual base::Result<std::string> AskFollowupQuestion(
      const std::string& question, const std::vector<std::string>& options) = 0;
  virtual void OnComplete() = 0;
  virtual void OnContent(const std::string& text) = 0;
  virtual void OnError(const base::Error& error) = 0;
  virtual void OnReasoning(const std::string& text) = 0;
  virtual void OnStreamStart() = 0;
  virtual void OnTaskCreated(const std::string& task_id) = 0;
  // `failed`: the result is an error or refusal text, not the tool's output.
  virtual void OnToolCallComplete(const types::ToolCall& call, const std::string& result,
                                  bool failed) = 0;
  virtual void OnToolCallStart(const types::ToolCall& call) = 0;
};

// Told when the engine compacts the conversation.
class CompactionHandler {
 public:
  virtual ~CompactionHandler() = default;
  virtual void OnCompactionEnd(const std::string& message) = 0;
  virtual void OnCompactionStart(const std::string& message) = 0;
};

// Told what an applied compaction did, so stored history can follow it.
class CompactionAwareHandler {
 public:
  virtual ~CompactionAwareHandler() = default;
  virtual void OnCompactionApplied(const engine::compact::Result& result) = 0;
};

// Told before a failed model request is repeated; attempts count from 1.
class RetryAwareHandler {
 public:
  virtual ~RetryAwareHandler() = default;
  virtual void OnStreamRetry(int attempt, const base::Error& error,
                             std::chrono::milliseconds delay) = 0;
};

// Questions that allow several answers.
class MultiAskHandler {
 public:
  virtual ~MultiAskHandler() = default;
  virtual base::Result<std::string> AskFollowupQuestionMulti(
      const std::string& question, const std::vector<std::string>& options,
      bool allow_multiple) = 0;
};

// Hears nothing; questions get an empty answer.
class StreamCallbackAdapter : public StreamCallback {
 public:
  base::Result<std::string> AskFollowupQuestion(const std::string&,
                                                const std::vector<std::string>&) override {
    return std::string();
  }
  void OnComplete() override {}
  void OnContent(const std::string&) override {}
  void OnError(const base::Error&) override {}
  void OnReasoning(const std::string&) override {}
  void OnStreamStart() override {}
  void OnTaskCreated(const std::string&) override {}
  void OnToolCallComplete(const types::ToolCall&, const std::string&, bool) override {}
  void OnToolCallStart(const types::ToolCall&) override {}
};

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_STREAM_CALLBACK_H_
