/*
 * Asks the user a question and returns the answer as the tool's result. Execute parses the input,
 * then takes one of two paths: a handler, when one is set, runs on its own thread and replies
 * through a channel, otherwise the question is printed and a line is read from a stream or
 * descriptor. Both paths deliver trimmed text, which MapOptionAnswer turns into option texts
 * before the prefix is added. One mutex guards the handler and another keeps console questions
 * apart, so neither path holds the other's lock.
 */
#include "engine/tools/interaction/ask_followup_question.h"

#include <fmt/core.h>

#include <iostream>
#include <optional>
#include <thread>

#include "base/sync/channel.h"
#include "base/text/trim.h"
#include "engine/tools/interaction/console_line.h"

namespace engine::tools {
namespace {

// Standard input's descriptor on every system.
constexpr int kStandardInput = 0;

constexpr char kAskDescription[] =
    "Ask the user a question to gather clarifying information or make a decision. Use this when "
    "you need more information to complete a task. Set allow_multiple when several options may "
    "be chosen; the answer then lists the picks comma-separated.";

// Only the question is required. When the other two are left out, the input struct keeps its
// defaults: no options and a single choice. The raw strings keep the backslashes in \"fast,
// cheap\", which the JSON needs to carry quotes inside a string.
constexpr char kAskSchema[] =
    R"({"type":"object","properties":{)"
    R"("question":{"type":"string","description":"The question to ask the user"},)"
    R"("options":{"type":"array","items":{"type":"string"},)"
    R"("description":"Optional list of options for the user to choose from"},)"
    R"("allow_multiple":{"type":"boolean","description":"Set true when the user may pick )"
    R"(SEVERAL options; the UI then shows a multi-select and the answer lists the picks )"
    R"(comma-separated (e.g. \"fast, cheap\"). Leave unset for single-choice questions."}},)"
    R"("required":["question"]})";

// Digits only, no sign or blanks; empty reads as 0. Nullopt for anything
// else, including a number too large to hold.
std::optional<uint64_t> ParseDigits(std::string_view s) {
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With n =
    // 1844674407370955161 a next digit of 5 just fits, giving 18446744073709551615, while a 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string MapOne(const std::vector<std::string>& options, std::string_view piece) {
  std::optional<uint64_t> n = ParseDigits(piece);
  // Users count from 1, so "2" picks options[1]. The lower bound also catches an empty piece,
  // which parses as 0 and would otherwise index before the first element.
  if (n && *n >= 1 && *n <= options.size()) return options[*n - 1];
  return std::string(piece);
}

}  // namespace

std::string MapOptionAnswer(const std::vector<std::string>& options, const std::string& answer,
                            bool allow_multiple) {
  if (options.empty()) return answer;
  // The whole answer is one piece here, so "1,3" is not a number and comes back as typed.
  if (!allow_multiple) return MapOne(options, answer);
  std::string joined;
  bool any = false;
  std::string_view rest = answer;
  while (true) {
    size_t comma = rest.find(',');
    // Without a further comma, substr gets npos as its length and takes all that is left. For " 1
    // , x ,3,, " the pieces are "1", "x", "3" and two empty ones, which are skipped.
    std::string_view piece = base::text::TrimSpace(rest.substr(0, comma));
    if (!piece.empty()) {
      if (any) joined += ", ";
      joined += MapOne(options, piece);
      any = true;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return any ? joined : answer;
}

AskFollowupQuestionTool::AskFollowupQuestionTool()
    : AskFollowupQuestionTool(kStandardInput, std::cout) {}

AskFollowupQuestionTool::AskFollowupQuestionTool(std::istream& in, std::ostream& out)
    : BaseTool(kAskFollowupQuestionName, kAskDescription, kAskSchema), in_(&in), out_(&out) {}

AskFollowupQuestionTool::AskFollowupQuestionTool(int in_fd, std::ostream& out)
    : BaseTool(kAskFollowupQuestionName, kAskDescription, kAskSchema), in_fd_(in_fd), out_(&out) {}

// May be called while a question is pending: Execute works on its own copy, so the new handler
// takes effect from the next call.
void AskFollowupQuestionTool::SetHandler(AskHandler handler) {
  std::lock_guard lock(handler_mu_);
  handler_ = std::move(handler);
}

base::Result<std::string> AskFollowupQuestionTool::Execute(const base::Context& ctx,
                                                           std::string_view input) {
  AskFollowupQuestionInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.question.empty())
    return base::Fail("question is required", base::ErrorKind::kInvalidArgument);

  // Copied under the lock and called outside it, so a user who takes long to answer does not block
  // SetHandler.
  AskHandler handler;
  {
    std::lock_guard lock(handler_mu_);
    handler = handler_;
  }

  std::string answer;
  if (handler) {
    // A run that is already over asks nobody.
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Room for one reply, so the asking thread finishes even when nobody
    // waits any more.
    auto replies = std::make_shared<base::Channel<base::Result<std::string>>>(1);
    // Detached on purpose: a user who never answers must not hold up an
    // aborted run. The thread ends when the handler returns; its answer is
    // then dropped.
    std::thread([replies, handler, question = in.question, options = in.options] {
      // The thread owns copies of the handler, question and options and shares the channel,
      // because Execute and its locals may be gone by the time the handler returns.
      replies->Send(handler(question, options));
    }).detach();
    bool cancelled = false;
    std::optional<base::Result<std::string>> reply = replies->Receive(ctx, &cancelled);
    if (!reply) {
      // Receive gives nothing only once the context is done.
      RETURN_IF_ERROR(ctx.Check());
      return base::Fail("context canceled", base::ErrorKind::kCanceled);
    }
    if (!*reply) return base::Fail(reply->error());
    answer = std::string(base::text::TrimSpace(**reply));
  } else {
    ASSIGN_OR_RETURN(answer, AskOnConsole(ctx, in));
  }
  return fmt::format("User answered: {}", MapOptionAnswer(in.options, answer, in.allow_multiple));
}

base::Result<std::string> AskFollowupQuestionTool::ReadLine(const base::Context& ctx) {
  if (in_ != nullptr) {
    // The end of input before a line feed is a failed read too.
    std::string line;
    // A last line without a line feed still reads successfully but sets eof, so "2" at the end of
    // the stream is refused, as it is on a descriptor.
    if (!std::getline(*in_, line) || in_->eof()) return base::Fail(internal::EndOfInput());
    return line;
  }
  return ReadConsoleLine(ctx, in_fd_);
}

base::Result<std::string> AskFollowupQuestionTool::AskOnConsole(
    const base::Context& ctx, const AskFollowupQuestionInput& in) {
  // Held until the answer is read, so that two concurrent calls cannot mix their prompts or take
  // each other's line.
  std::lock_guard lock(console_mu_);
  std::ostream& out = *out_;
  out << "\n\xe2\x9d\x93 " << in.question << "\n\n";
  if (!in.options.empty()) {
    out << "Options:\n";
    for (size_t i = 0; i < in.options.size(); ++i) {
      out << fmt::format("  {}. {}\n", i + 1, in.options[i]);
    }
    out << "\n";
  }
  out << "Your answer: " << std::flush;
  ASSIGN_OR_RETURN(std::string line, ReadLine(ctx));
  return std::string(base::text::TrimSpace(line));
}

std::shared_ptr<AskFollowupQuestionTool> NewAskFollowupQuestionTool() {
  return std::make_shared<AskFollowupQuestionTool>();
}

}  // namespace engine::tools
