// The task store: the loop's only persistence hook. The desktop's session
// agents implement it; a failing operation is logged and never stops a run.
#ifndef ENGINE_LOOP_STORE_H_
#define ENGINE_LOOP_STORE_H_

#include <cstdint>
#include <string>

#include "base/error/error.h"
#include "engine/types/types.h"

namespace engine::loop {

// For one tool call the loop first calls StartToolCall, then passes the returned id to either
// CompleteToolCall or FailToolCall, never to both. Failures are reported through the returned
// Status or Result, which the loop turns into a log line.
class Store {
 public:
  // Virtual, so that deleting an implementation through a Store pointer runs its own destructor.
  virtual ~Store() = default;
  virtual base::Status CompleteTask(const std::string& task_id) = 0;
  virtual base::Status CompleteToolCall(int64_t record_id, const std::string& result) = 0;
  virtual base::Result<std::string> CreateTask(const std::string& title,
                                               const std::string& user_text,
                                               const std::string& mode,
                                               const std::string& provider_name,
                                               const std::string& model,
                                               const std::string& working_dir) = 0;
  virtual base::Status FailTask(const std::string& task_id, const std::string& reason) = 0;
  // Receives the error itself, not the "Error: ..." text that goes into the conversation.
  virtual base::Status FailToolCall(int64_t record_id, const base::Error& error) = 0;
  virtual base::Status SaveMessage(const std::string& task_id, const types::Message& message) = 0;
  // The id must be above zero: ExecuteToolCalls takes zero or less as no record and then never
  // reports the call's end.
  virtual base::Result<int64_t> StartToolCall(const std::string& task_id,
                                              const std::string& tool_name,
                                              const std::string& input) = 0;
};

}  // namespace engine::loop

#endif  // ENGINE_LOOP_STORE_H_
