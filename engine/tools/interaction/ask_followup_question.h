// The engine's follow-up question tool "ask_followup_question": puts a
// question to the user, optionally with options (one or several to pick), and
// returns "User answered: ..." with option numbers replaced by option texts.
//
// The agent loop recognises this tool by its type, never starts it while a
// reply still streams, and installs a handler before every call that forwards
// the question to the run's stream callback. Without a handler the tool asks
// on the console.
#ifndef ENGINE_TOOLS_INTERACTION_ASK_FOLLOWUP_QUESTION_H_
#define ENGINE_TOOLS_INTERACTION_ASK_FOLLOWUP_QUESTION_H_

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kAskFollowupQuestionName[] = "ask_followup_question";

struct AskFollowupQuestionInput {
  std::string question;
  std::vector<std::string> options;
  bool allow_multiple = false;

  void DescribeFields(FieldList& f) {
    f.Add("question", &question);
    f.Add("options", &options);
    f.Add("allow_multiple", &allow_multiple);
  }
};

// (question, options) -> the user's answer, or an error.
using AskHandler = std::function<base::Result<std::string>(
    const std::string& question, const std::vector<std::string>& options)>;

class AskFollowupQuestionTool : public BaseTool {
 public:
  // The console path reads standard input (its file descriptor, so that an
  // aborted run stops waiting for the line) and writes standard output.
  AskFollowupQuestionTool();
  // Reads lines from `in`; the context is not watched while a line is read.
  AskFollowupQuestionTool(std::istream& in, std::ostream& out);
  // Reads lines from the file descriptor `in_fd` (not owned) and returns the
  // context's error as soon as the context ends while a line is awaited.
  AskFollowupQuestionTool(int in_fd, std::ostream& out);

  // Replaces the handler; an empty function restores the console path. A
  // handler may still be running after Execute returned (the context ended
  // first), so it must hold on to whatever it uses.
  void SetHandler(AskHandler handler);

  // Fails with "question is required" for an empty question. With a handler,
  // runs it on a thread of its own and returns the context's error as soon
  // as the context ends (the late answer is dropped); a handler error is
  // returned unchanged.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  base::Result<std::string> AskOnConsole(const base::Context& ctx,
                                         const AskFollowupQuestionInput& in);
  base::Result<std::string> ReadLine(const base::Context& ctx);

  std::istream* in_ = nullptr;
  int in_fd_ = -1;
  std::ostream* out_;
  std::mutex handler_mu_;  // guards handler_
  AskHandler handler_;
  std::mutex console_mu_;  // one console question at a time
};

std::shared_ptr<AskFollowupQuestionTool> NewAskFollowupQuestionTool();

// Maps an answer onto offered options: a whole number n (digits only) with
// 1 <= n <= options becomes option n; with `allow_multiple` each trimmed,
// non-empty comma-separated piece is mapped and the pieces are joined with
// ", " (the answer unchanged when no piece is left). Without options the
// answer is returned unchanged.
std::string MapOptionAnswer(const std::vector<std::string>& options, const std::string& answer,
                            bool allow_multiple);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_INTERACTION_ASK_FOLLOWUP_QUESTION_H_
