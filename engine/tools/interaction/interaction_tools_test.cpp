/*
 * Tests the question, completion and plan-mode tools through their public interface. The question
 * tool is driven in three ways: by a handler, by string streams and by a real pipe, which covers
 * waiting and cancelling on a descriptor. Handlers run on another thread, so the tests share
 * atomics, promises or values written before the reply is sent. The last test checks that each
 * tool's name and schema agree with the arguments it requires.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "base/json/reader.h"
#include "engine/tools/interaction/ask_followup_question.h"
#include "engine/tools/interaction/completion_tools.h"

namespace engine::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

const std::vector<std::string> kThree = {"fast", "cheap", "good"};

// A pipe of C runtime descriptors, as standard input is when a program's
// input is piped in.
class Pipe {
 public:
  // Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
  // constructor. Binary mode on Windows keeps the C runtime from translating line ends, so the
  // CRLF written by a test arrives as it is.
  Pipe() {
#ifdef _WIN32
    EXPECT_EQ(::_pipe(fds_, 4096, _O_BINARY), 0);
#else
    EXPECT_EQ(::pipe(fds_), 0);
#endif
  }
  // A copy would close the same descriptors a second time, by then perhaps reused for something
  // else.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseWriter();
    ::close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  bool Write(std::string_view data) {
    // A partial write counts as a failure too, so a test never goes on with half a line in the
    // pipe.
    return ::write(fds_[1], data.data(), static_cast<unsigned>(data.size())) ==
           static_cast<int>(data.size());
  }
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // Marks the writer as closed, so a test may close it early to signal the end of input and the
    // destructor's second call does nothing.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(MapOptionAnswerTest, Table) {
  struct Case {
    std::vector<std::string> options;
    std::string answer;
    bool multiple;
    std::string want;
  };
  // The rows cover both ends of the range (0 and 4 fall outside three options), signs and trailing
  // letters, a number too large for 64 bits, and comma lists with empty pieces. The last two show
  // that without options even blanks and commas are left alone.
  const std::vector<Case> cases = {
      {kThree, "2", false, "cheap"},
      {kThree, "1", false, "fast"},
      {kThree, "3", false, "good"},
      {kThree, "0", false, "0"},
      {kThree, "4", false, "4"},
      {kThree, "2a", false, "2a"},
      {kThree, "+2", false, "+2"},
      {kThree, "-1", false, "-1"},
      {kThree, "", false, ""},
      {kThree, "99999999999999999999999", false, "99999999999999999999999"},
      {kThree, "1,3", false, "1,3"},
      {kThree, "1,3", true, "fast, good"},
      {kThree, " 1 , x ,3,, ", true, "fast, x, good"},
      {kThree, "2", true, "cheap"},
      {kThree, ", ,", true, ", ,"},
      {kThree, "", true, ""},
      {{}, " 2 ", false, " 2 "},
      {{}, "1,2", true, "1,2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapOptionAnswer(c.options, c.answer, c.multiple), c.want)
        << "answer=\"" << c.answer << "\" multiple=" << c.multiple;
  }
}

struct Asked {
  std::string question;
  std::vector<std::string> options;
};

TEST(AskFollowupQuestionToolTest, HandlerAnswerIsTrimmedAndMapped) {
  AskFollowupQuestionTool tool;
  Asked asked;
  // Capturing the local by reference works because Execute waits for the reply, and the handler
  // fills it in before returning that reply.
  tool.SetHandler([&](const std::string& q, const std::vector<std::string>& o) {
    asked = {q, o};
    return base::Result<std::string>("  2 \n");
  });
  auto got = tool.Execute(base::Context::Background(),
                          R"({"question":"Which?","options":["fast","cheap","good"]})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "User answered: cheap");
  EXPECT_EQ(asked.question, "Which?");
  EXPECT_THAT(asked.options, ElementsAre("fast", "cheap", "good"));

  tool.SetHandler([](const std::string&, const std::vector<std::string>&) {
    return base::Result<std::string>("1, 3");
  });
  got = tool.Execute(
      base::Context::Background(),
      R"({"question":"Which?","options":["fast","cheap","good"],"allow_multiple":true})");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "User answered: fast, good");

  // The same handler still answers "1, 3", but this question offers no options, so the numbers
  // stay as they are.
  got = tool.Execute(base::Context::Background(), R"({"question":"Name?"})");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "User answered: 1, 3");
}

TEST(AskFollowupQuestionToolTest, InputErrors) {
  AskFollowupQuestionTool tool;
  // Atomic because a handler would count on the tool's asking thread, not on this one.
  std::atomic<int> calls = 0;
  tool.SetHandler([&](const std::string&, const std::vector<std::string>&) {
    ++calls;
    return base::Result<std::string>("x");
  });
  auto empty = tool.Execute(base::Context::Background(), R"({"question":"","options":["a"]})");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "question is required");
  // An empty object parses without error and leaves the question empty, so it fails in the same
  // check as an explicit "". A number in place of the string already fails in parsing.
  auto missing = tool.Execute(base::Context::Background(), "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "question is required");
  auto bad = tool.Execute(base::Context::Background(), R"({"question":1})");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), StartsWith("failed to parse input: "));
  // Input is checked before the handler is looked at, so none of the three calls may reach the
  // user.
  EXPECT_EQ(calls, 0);
}

TEST(AskFollowupQuestionToolTest, HandlerErrorIsReturnedUnchanged) {
  AskFollowupQuestionTool tool;
  tool.SetHandler(
      [](const std::string&, const std::vector<std::string>&) -> base::Result<std::string> {
        return base::Fail(base::Error("user closed the dialog", base::ErrorKind::kNotFound));
      });
  auto got = tool.Execute(base::Context::Background(), R"({"question":"Q"})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "user closed the dialog");
  // The kind must survive along with the text, since callers may tell failures apart by it.
  EXPECT_EQ(got.error().kind(), base::ErrorKind::kNotFound);
}

TEST(AskFollowupQuestionToolTest, AbortWhileWaitingReturnsAtOnce) {
  AskFollowupQuestionTool tool;
  // The handler outlives the call on the tool's own thread, so it holds what
  // it touches: a promise freed while its set_value still runs would corrupt
  // whatever the heap hands out next.
  struct Signals {
    std::promise<void> asked;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> handler_done;
  };
  // Shared by the test and the handler's copies, so the promises live until the last of them is
  // gone, whichever finishes first.
  auto signals = std::make_shared<Signals>();
  // The futures are taken before the handler is installed, so from then on the asking thread alone
  // uses these two promises.
  std::future<void> asked = signals->asked.get_future();
  std::future<void> handler_done = signals->handler_done.get_future();
  tool.SetHandler([signals](const std::string&, const std::vector<std::string>&) {
    signals->asked.set_value();
    signals->released.wait();  // a user who does not answer
    signals->handler_done.set_value();
    return base::Result<std::string>("too late");
  });
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The init capture makes a plain copy, as a structured binding cannot be captured directly
  // before C++20.
  std::thread aborter([&asked, cancel = cancel] {
    // Cancelling only after the handler has started makes sure the wait for a reply is
    // interrupted, rather than the earlier check for a finished run.
    asked.wait();
    cancel();
  });
  auto got = tool.Execute(ctx, R"({"question":"Q"})");
  aborter.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().IsCanceled()) << got.error().message();
  // The asking thread ends once its handler returns.
  signals->release.set_value();
  // Proves that the detached thread ran on after Execute had returned, and keeps the test from
  // ending in the middle of the handler.
  handler_done.wait();
}

TEST(AskFollowupQuestionToolTest, FinishedRunAsksNobody) {
  AskFollowupQuestionTool tool;
  std::atomic<int> calls = 0;
  tool.SetHandler([&](const std::string&, const std::vector<std::string>&) {
    ++calls;
    return base::Result<std::string>("x");
  });
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Cancelled before the call, so Execute must return at its check ahead of starting a thread; the
  // count of 0 shows that the handler was not run.
  cancel();
  auto got = tool.Execute(ctx, R"({"question":"Q"})");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().IsCanceled());
  EXPECT_EQ(calls, 0);
}

TEST(AskFollowupQuestionToolTest, ConsoleWithoutHandler) {
  // The stream yields " 3 \r" up to the line feed. Trimming removes the blanks and the carriage
  // return, and "3" then maps to "good".
  std::istringstream in(" 3 \r\nnext\n");
  std::ostringstream out;
  AskFollowupQuestionTool tool(in, out);
  auto got = tool.Execute(base::Context::Background(),
                          R"({"question":"Pick one","options":["fast","cheap","good"]})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "User answered: good");
  EXPECT_EQ(out.str(),
            "\n\xe2\x9d\x93 Pick one\n\nOptions:\n  1. fast\n  2. cheap\n  3. good\n\n"
            "Your answer: ");

  // Here the digit is present but its line feed is not, so the read counts as the end of input
  // instead of an answer.
  std::istringstream no_newline("2");
  std::ostringstream out2;
  AskFollowupQuestionTool eof_tool(no_newline, out2);
  auto eof = eof_tool.Execute(base::Context::Background(), R"({"question":"Q"})");
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().message(), "failed to read input: EOF");
  // The prompt is written before the read fails, and without options the "Options:" block is left
  // out.
  EXPECT_EQ(out2.str(), "\n\xe2\x9d\x93 Q\n\nYour answer: ");
}

// The console through a real pipe: an answer, the end of input, and an
// aborted run while the line is awaited.
TEST(AskFollowupQuestionToolTest, ConsoleThroughAPipe) {
  Pipe pipe;
  std::ostringstream out;
  // An int as first argument picks the descriptor constructor, so the lines come through
  // ReadConsoleLine.
  AskFollowupQuestionTool tool(pipe.reader(), out);
  // A Windows console ends its lines with CRLF.
  ASSERT_TRUE(pipe.Write(" 2 \r\nleft for the next question\n"));
  auto got = tool.Execute(base::Context::Background(),
                          R"({"question":"Pick","options":["fast","cheap"]})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "User answered: cheap");
  // Both lines were written at once. The second question can only get its line if the first read
  // stopped exactly at the line feed and buffered nothing beyond it.
  auto next = tool.Execute(base::Context::Background(), R"({"question":"Again"})");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "User answered: left for the next question");

  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::thread aborter([cancel = cancel] {
    // The pipe is empty by now, so the call has nothing to read. The pause normally lets it reach
    // the wait before the cancel arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  auto aborted = tool.Execute(ctx, R"({"question":"Nobody answers"})");
  aborter.join();
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().IsCanceled()) << aborted.error().message();

  // Text followed by a closed writer: the reader collects "partial", meets the end of input and
  // drops it. A fresh background context is used below because the earlier one is already
  // cancelled.
  ASSERT_TRUE(pipe.Write("partial"));
  pipe.CloseWriter();
  auto eof = tool.Execute(base::Context::Background(), R"({"question":"Q"})");
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().message(), "failed to read input: EOF");
}

TEST(AskFollowupQuestionToolTest, EmptyHandlerRestoresConsole) {
  std::istringstream in("typed\n");
  std::ostringstream out;
  AskFollowupQuestionTool tool(in, out);
  tool.SetHandler([](const std::string&, const std::vector<std::string>&) {
    return base::Result<std::string>("from handler");
  });
  // A null pointer becomes an empty std::function, which Execute tests as false and so goes to the
  // console.
  tool.SetHandler(nullptr);
  auto got = tool.Execute(base::Context::Background(), R"({"question":"Q"})");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "User answered: typed");
}

TEST(AttemptCompletionToolTest, FramedResult) {
  AttemptCompletionTool tool;
  const std::string rule(50, '=');
  auto plain = tool.Execute(base::Context::Background(), R"({"result":"Done"})");
  ASSERT_TRUE(plain);
  // The result's own line feed and the one before the closing rule together make the blank line
  // after "Done".
  EXPECT_EQ(*plain, "\n\xe2\x9c\x85 Task Completed\n" + rule + "\n\nDone\n\n" + rule + "\n");
  auto with_command =
      tool.Execute(base::Context::Background(), R"({"result":"Built","command":"make run"})");
  ASSERT_TRUE(with_command);
  EXPECT_EQ(*with_command, "\n\xe2\x9c\x85 Task Completed\n" + rule +
                               "\n\nBuilt\n\n\xf0\x9f\x93\x8b Command to review result:\n"
                               "   make run\n\n" +
                               rule + "\n");
  auto missing = tool.Execute(base::Context::Background(), "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "result is required");
  // Not JSON at all, so parsing fails before the check for a missing result.
  auto bad = tool.Execute(base::Context::Background(), "abc");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), StartsWith("failed to parse input: "));
}

TEST(PlanModeRespondToolTest, ResponseByteForByte) {
  PlanModeRespondTool tool;
  auto got =
      tool.Execute(base::Context::Background(), R"({"response":"  Plan:\n1. read\t\u00e9 \n"})");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "  Plan:\n1. read\t\xc3\xa9 \n");
  auto empty = tool.Execute(base::Context::Background(), R"({"response":""})");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "response is required");
}

TEST(InteractionToolsTest, NamesDescriptionsAndSchemas) {
  struct Row {
    std::shared_ptr<Tool> tool;
    const char* name;
    const char* required;
  };
  // The rows hold the tools as their base type, so one loop checks them through the common
  // interface.
  const std::vector<Row> rows = {
      {NewAskFollowupQuestionTool(), "ask_followup_question", "question"},
      {NewAttemptCompletionTool(), "attempt_completion", "result"},
      {NewPlanModeRespondTool(), "plan_mode_respond", "response"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.tool->Name(), row.name);
    EXPECT_FALSE(row.tool->Description().empty());
    auto schema = base::json::Parse(row.tool->InputSchema());
    // Fatal on failure, because the lines below dereference the parsed schema.
    ASSERT_TRUE(schema) << row.name << ": " << schema.error().message();
    EXPECT_EQ(*schema->Find("type")->GetString(), "object") << row.name;
    const auto& required = schema->Find("required")->AsArray();
    // The exact size makes the index below valid and also catches a second argument being made
    // required.
    ASSERT_EQ(required.size(), 1u) << row.name;
    EXPECT_EQ(*required[0].GetString(), row.required);
    // A required name must be described under the properties as well, or the schema would demand
    // an argument it never explains.
    EXPECT_NE(schema->Find("properties")->Find(row.required), nullptr) << row.name;
  }
  auto ask = base::json::Parse(NewAskFollowupQuestionTool()->InputSchema());
  ASSERT_TRUE(ask);
  // Compares the decoded text in full, which shows that the pieces of the raw literal join without
  // lost blanks and that the escaped quotes come out as plain ones.
  EXPECT_EQ(*ask->Find("properties")->Find("allow_multiple")->Find("description")->GetString(),
            "Set true when the user may pick SEVERAL options; the UI then shows a multi-select "
            "and the answer lists the picks comma-separated (e.g. \"fast, cheap\"). Leave unset "
            "for single-choice questions.");
}

}  // namespace
}  // namespace engine::tools
