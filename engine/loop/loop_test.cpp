/*
 * Drives the agent through scripted model replies and fake tools, then checks the callbacks, the
 * conversation and the store records that come out. A typical test registers tools through
 * Fixture, lists the replies in the order the agent will ask for them, runs a turn and compares
 * the strings logged by RecordingCallback. Tests that stop a turn let the scripted stream stall
 * and call Abort from a second thread once a known event has been logged. Small tables cover the
 * setters and the text taken from completion tools.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "base/testing/result_matchers.h"
#include "engine/loop/agent.h"
#include "engine/provider/errors.h"
#include "engine/provider/testing/scripted_provider.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace engine::loop {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
using provider::StreamChunk;
using testing::ElementsAre;
using testing::HasSubstr;

// One scripted reply: chunks to stream, or an error from CreateMessageStream.
using Reply = provider::testing::ScriptedStream;

StreamChunk Content(std::string s) { return {.content = std::move(s)}; }
StreamChunk Reasoning(std::string s) { return {.reasoning_content = std::move(s)}; }
// The input defaults to an empty JSON object, so tests that do not care about arguments still send
// valid JSON.
StreamChunk Call(std::string id, std::string name, std::string input = "{}") {
  return {.tool_call = provider::ToolCall{std::move(id), std::move(name), std::move(input)}};
}
StreamChunk Done() { return {.finish_reason = "stop", .done = true}; }
StreamChunk Usage(int64_t in, int64_t out) { return {.usage = {in, out, in + out}}; }
// The error chunk is itself marked done, so a script needs no Done after it.
StreamChunk ErrorChunk(base::Error e) { return {.error = std::move(e), .done = true}; }

// A Provider that plays replies in order and records every request; once
// they ran out it answers "done", and every summary request "summary".
class ScriptedProvider : public provider::testing::ScriptedProvider {
 public:
  explicit ScriptedProvider(std::vector<Reply> replies)
      : provider::testing::ScriptedProvider(
            {.default_answer = "summary",
             .default_stream = Reply{.chunks = {Content("done"), Done()}}},
            std::move(replies)) {}
};

// Records callbacks as short strings, in order.
class RecordingCallback : public provider::StreamCallback, public provider::MultiAskCallback {
 public:
  base::Result<std::string> AskFollowupQuestion(const std::string& q,
                                                const std::vector<std::string>&) override {
    Log("ask:" + q);
    return std::string("1");
  }
  base::Result<std::string> AskFollowupQuestionMulti(const std::string& q,
                                                     const std::vector<std::string>&,
                                                     bool multiple) override {
    Log(std::string("askmulti:") + q + (multiple ? ":true" : ":false"));
    // The answer is an option's number and not its text: with red and blue offered, 1 comes back
    // to the model as red.
    return std::string("1");
  }
  void OnCompactionEnd(const std::string& d) override { Log("compaction-end:" + d); }
  void OnCompactionStart(const std::string& d) override { Log("compaction-start:" + d); }
  void OnComplete() override { Log("complete"); }
  void OnContent(const std::string& d) override { Log("content:" + d); }
  void OnError(const base::Error& e) override { Log("error:" + e.message()); }
  void OnReasoning(const std::string& d) override { Log("reasoning:" + d); }
  void OnRetry(int attempt, const base::Error&, std::chrono::milliseconds delay) override {
    Log(fmt::format("retry:{}:{}", attempt, delay.count()));
  }
  void OnStreamStart() override { Log("stream-start"); }
  void OnTaskCreated(const std::string& id) override { Log("task:" + id); }
  void OnToolCallComplete(const provider::ToolCall& c, const std::string& r, bool failed) override {
    Log((failed ? "tool-failed:" : "tool-done:") + c.name + ":" + r);
  }
  void OnToolCallStart(const provider::ToolCall& c) override { Log("tool-start:" + c.name); }
  void OnToolCallUpdate(const provider::ToolCall& c, const std::string& s) override {
    Log("tool-update:" + c.name + ":" + s);
  }
  // Returns a copy made under the lock, because the stop tests poll the log from a second thread
  // while the turn is still adding to it.
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void Log(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

// A tool that records when it ran and returns a fixed text.
class FakeTool : public tools::BaseTool {
 public:
  FakeTool(std::string name, std::string result, std::chrono::milliseconds delay = 0ms)
      : BaseTool(name, name + " tool", R"({"type":"object"})"),
        result_(std::move(result)),
        delay_(delay) {}
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view) override {
    // Counted before the outcome is chosen, so a run that returns an error counts too.
    ++runs;
    if (delay_ > 0ms) ctx.WaitFor(delay_);
    // The result text FAIL is a switch that turns the fake into a tool returning an error.
    if (result_ == "FAIL") return base::Fail("tool failed");
    return result_;
  }
  // Atomic because early calls run on threads of their own, while the tests read the count from
  // theirs.
  std::atomic<int> runs = 0;

 private:
  std::string result_;
  std::chrono::milliseconds delay_;
};

struct Fixture {
  std::shared_ptr<tools::Registry> registry = std::make_shared<tools::Registry>();
  std::map<std::string, std::shared_ptr<FakeTool>> tools;

  // Tools are registered for "*" unless a test names modes. Passing {"act"} gives a tool that plan
  // mode refuses.
  std::shared_ptr<FakeTool> Add(const std::string& name, std::string result = "ok",
                                std::vector<std::string> modes = {"*"}) {
    auto tool = std::make_shared<FakeTool>(name, std::move(result));
    tools[name] = tool;
    EXPECT_THAT(registry->Register(tools::ToolInfo{tool, "", std::move(modes), false}), IsOk());
    return tool;
  }

  std::unique_ptr<BaseAgent> Agent(std::shared_ptr<provider::Provider> p, AgentConfig config = {}) {
    config.provider = std::move(p);
    config.tool_registry = registry;
    // Delays set by the test are kept. Otherwise each of the four retries waits 1 ms, which is the
    // second number in an event such as retry:1:1.
    if (!config.retry_delays) config.retry_delays = Delays{1ms, 1ms, 1ms, 1ms};
    auto agent = BaseAgent::New(std::move(config));
    EXPECT_THAT(agent, IsOk());
    return std::move(*agent);
  }
};

// The provider is checked first, so an empty config is told about the provider even though the
// registry is missing as well.
TEST(LoopTest, NewRequiresProviderAndRegistry) {
  EXPECT_EQ(BaseAgent::New({}).error().message(), "provider is required");
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{});
  EXPECT_EQ(BaseAgent::New({.provider = p}).error().message(), "tool registry is required");
}

TEST(LoopTest, CallbackOrderEarlyReadAndSerialWrite) {
  Fixture f;
  auto read = f.Add("read", "file text");
  auto write = f.Add("write", "written");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Content("Let me look."), Reasoning("thinking"), Call("c1", "read"),
                           Call("c2", "write"), Done()}},
                         {{Content("All done."), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "hi", cb);
  ASSERT_FALSE(r.err.has_value()) << r.err->message();
  // Both starts are logged while the reply streams, and both completions afterwards in call order.
  // Write alone logs "running", since it is in the serial set and executes in that phase, while
  // read has run early and just hands over its result.
  EXPECT_THAT(
      cb.events(),
      ElementsAre("stream-start", "content:Let me look.", "reasoning:thinking", "tool-start:read",
                  "tool-start:write", "tool-done:read:file text", "tool-update:write:running",
                  "tool-done:write:written", "stream-start", "content:All done.", "complete"));
  EXPECT_EQ(read->runs, 1);
  EXPECT_EQ(write->runs, 1);
  EXPECT_EQ(r.final_text, "All done.");
  EXPECT_EQ(r.turns, 2);
  // user, assistant, two tool results, assistant
  EXPECT_EQ(agent->GetConversation().MessageCount(), 5u);
}

// The id call_0 belongs to a failed call in the first reply and to a different tool in the second.
// Early results are kept by position within one reply; a table keyed by id that outlived the reply
// could give run the old failure and never execute it.
TEST(LoopTest, ReusedIdInLaterReplyRunsInsteadOfTakingStaleResult) {
  Fixture f;
  auto run = f.Add("run", "ran for real");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Call("call_0", "no_such_tool"), Done()}},
                         {{Call("call_0", "run"), Done()}},
                         {{Content("finished"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "go", cb);
  ASSERT_FALSE(r.err.has_value());
  EXPECT_EQ(run->runs, 1);
  auto events = cb.events();
  // The unknown call announced during the stream is closed too (an unregistered
  // name is allowed in no mode, so the mode check answers first).
  EXPECT_THAT(
      events,
      testing::Contains(
          "tool-failed:no_such_tool:Error: Tool 'no_such_tool' is not allowed in act mode."));
  EXPECT_THAT(events, testing::Contains("tool-done:run:ran for real"));
}

// Two calls in one reply share the empty id, so an id could not tell their results apart, but
// their positions 0 and 1 can.
TEST(LoopTest, EmptyIdsNeverShareAnEarlyResult) {
  Fixture f;
  f.Add("read", "A");
  f.Add("grep", "B");
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Call("", "read"), Call("", "grep"), Done()}}, {{Content("ok"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  auto msgs = agent->GetConversation().Snapshot();
  // Stops the test before the indexing below can run past the end. Messages 0 and 1 are the user's
  // and the assistant's, so 2 and 3 are the tool results in call order.
  ASSERT_GE(msgs.size(), 4u);
  EXPECT_EQ(msgs[2].content, "A");
  EXPECT_EQ(msgs[3].content, "B");
}

// The two calls agree in id, name and input, so the second is taken for a repeat. Compare the test
// above, where two calls with the same empty id but different names both run.
TEST(LoopTest, DuplicateCompleteCallIsDropped) {
  Fixture f;
  auto read = f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Call("same", "read"), Call("same", "read"), Done()}}, {{Content("ok"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_EQ(read->runs, 1);
}

// A reply of nothing but spaces counts as empty, just like one without content. The config leaves
// the limit at 0, which becomes 3, so the third empty reply ends the run.
TEST(LoopTest, ThreeEmptyRepliesReachTheMistakesLimit) {
  Fixture f;
  f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Done()}}, {{Content("  "), Done()}}, {{Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->message(),
            "max consecutive mistakes reached: model returned 3 consecutive empty responses");
  auto reqs = p->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The reminder goes to the model as the last message of the next request, after the first empty
  // reply.
  EXPECT_EQ(reqs[1].messages.back().content, kEmptyReplyReminder);
  // A run that ends with an error must not also report completion.
  EXPECT_THAT(cb.events(), testing::Not(testing::Contains("complete")));
}

// With no tool on offer except the completion tool, the model is not pushed towards a call:
// tool_choice stays empty, and plain text ends the turn. A second request would have been answered
// by the default reply, so the count of 1 shows that none was made.
TEST(LoopTest, OnlyCompletionToolsOfferedPlainAnswerEndsTurn) {
  Fixture f;
  f.Add("attempt_completion");
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{{{Content("answer"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(p->Requests().size(), 1u);
  EXPECT_EQ(p->Requests()[0].tool_choice, "");
}

TEST(LoopTest, CompletionToolEndsTurnAfterLaterCallsRun) {
  Fixture f;
  // The completion tool itself fails here. The turn must still end well, because the final text is
  // taken from the call's "result" argument and not from what the tool returned.
  f.Add("attempt_completion", "FAIL");
  auto read = f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Call("a", "attempt_completion", R"({"result":"the answer"})"),
                           Call("b", "read"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_FALSE(r.err.has_value());
  // The read call comes after the completion call in the same reply and still runs: the turn ends
  // after the reply's calls, not in the middle of them.
  EXPECT_EQ(read->runs, 1);
  EXPECT_EQ(r.final_text, "the answer");
  EXPECT_EQ(p->Requests().size(), 1u);
}

// The first failure names no wait, so the configured 1 ms is used. The second carries a
// retry_after of one second, which wins over the 1 ms in the list and is reported as 1000.
TEST(LoopTest, ConnectionRetriesHonourRetryAfter) {
  Fixture f;
  f.Add("read");
  base::Error unavailable = provider::NewHTTPError({.status = 503, .message = "HTTP 503"});
  base::Error limited =
      provider::NewHTTPError({.status = 429, .message = "HTTP 429", .retry_after = 1s});
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {.open_error = unavailable}, {.open_error = limited}, {{Content("ok"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_THAT(cb.events(), testing::IsSupersetOf({"retry:1:1", "retry:2:1000"}));
}

// A 400 would fail the same way again, so it is not retried with a delay but counted as a mistake.
// Three requests, one for each mistake, reach the default limit of 3, and the last error's message
// ends up in the run's error.
TEST(LoopTest, NonRetryableOpenErrorsCountAsMistakes) {
  Fixture f;
  f.Add("read");
  base::Error bad = provider::NewHTTPError({.status = 400, .message = "bad request"});
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{.open_error = bad}, {.open_error = bad}, {.open_error = bad}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->message(), "max consecutive mistakes reached: bad request");
  EXPECT_EQ(p->Requests().size(), 3u);
}

TEST(LoopTest, DeadStreamIsRetriedOnlyBeforeAnyCompleteCall) {
  Fixture f;
  auto read = f.Add("read");
  base::Error died("unexpected EOF", base::ErrorKind::kUnexpectedEof);
  {
    // Just text had arrived when the stream died, so nothing has been acted on and the request can
    // be repeated.
    auto p = std::make_shared<ScriptedProvider>(
        std::vector<Reply>{{{Content("par"), ErrorChunk(died)}}, {{Content("full"), Done()}}});
    auto agent = f.Agent(p);
    RecordingCallback cb;
    RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
    EXPECT_FALSE(r.err.has_value());
    EXPECT_THAT(cb.events(), testing::Contains("retry:1:1"));
  }
  {
    // Here a complete call came in before the error. The tool may already have started, so asking
    // again could run it twice; the turn fails with the stream's own error.
    auto p = std::make_shared<ScriptedProvider>(
        std::vector<Reply>{{{Call("c", "read"), ErrorChunk(died)}}});
    auto agent = f.Agent(p);
    RecordingCallback cb;
    RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->message(), "unexpected EOF");
    // The error is the last event, so no completion is reported after it.
    EXPECT_EQ(cb.events().back(), "error:unexpected EOF");
  }
}

// The context is cancelled before the turn starts, so the run ends before a stream is opened:
// there are no events at all, not even an error callback. The running flag must be down again, or
// the agent would refuse its next turn.
TEST(LoopTest, AlreadyCancelledContext) {
  Fixture f;
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{});
  auto agent = f.Agent(p);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(ctx, "x", cb);
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->message(), "agent run canceled: context canceled");
  EXPECT_TRUE(cb.events().empty());
  EXPECT_FALSE(agent->IsRunning());
}

TEST(LoopTest, AbortMidStreamCompletesWithoutError) {
  Fixture f;
  f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{.chunks = {Content("partial")}, .stall = true}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  // Captures by reference are fine here, because the jthread is declared after the callback and
  // the agent and so is joined before they are destroyed.
  std::jthread aborter([&] {
    while (cb.events().empty() || cb.events().back() != "content:partial") {
      std::this_thread::sleep_for(1ms);
    }
    agent->Abort();
  });
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  // Unlike a cancelled context, an abort is a normal end: no error, and "complete" as the last
  // event.
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(cb.events().back(), "complete");
  EXPECT_FALSE(agent->IsRunning());
}

TEST(LoopTest, CancelBeforeSerialCallsSkipsThem) {
  Fixture f;
  f.Add("write");
  f.Add("edit");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The guard cancels the run while the first serial call is being checked.
  AgentConfig config;
  std::atomic<int> seen = 0;
  config.guard = [&, c = cancel](const base::Context&,
                                 const GuardedCall& call) -> base::Result<GuardVerdict> {
    // The guard sees write twice, once when the call is announced for early dispatch and once in
    // the serial phase. Cancelling on the second look places the stop exactly between the two
    // phases.
    if (call.name == "write" && ++seen == 2) c();  // second look: the serial phase
    return GuardVerdict{};
  };
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Call("1", "write"), Call("2", "edit"), Done()}}});
  auto agent = f.Agent(p, std::move(config));
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(ctx, "x", cb);
  // Cancelling the context is reported as an error, whereas Abort is not.
  ASSERT_TRUE(r.err.has_value());
  auto events = cb.events();
  EXPECT_THAT(events, testing::Contains(std::string("tool-failed:edit:") + kCanceledSkipText));
  auto msgs = agent->GetConversation().Snapshot();
  // The skipped call still gets a tool message, so the conversation does not hold a call without
  // its answer.
  EXPECT_EQ(msgs.back().content, kCanceledSkipText);
}

TEST(LoopTest, GuardRefusalAndAbort) {
  Fixture f;
  auto read = f.Add("read");
  auto run = f.Add("run");
  AgentConfig config;
  config.guard = [](const base::Context&, const GuardedCall& call) -> base::Result<GuardVerdict> {
    // A refusal concerns this one call: the tool does not run, and the reason goes back as the
    // result after "[DENIED]".
    if (call.name == "read") return GuardVerdict{false, "not here"};
    // The abort error is wrapped in another one, which shows that IsAbortRun looks through the
    // layers and does not compare the outer message.
    return base::Fail(base::Error::Wrap("policy", ErrAbortRun()));
  };
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Call("1", "read"), Call("2", "run"), Done()}}});
  auto agent = f.Agent(p, std::move(config));
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(read->runs, 0);
  EXPECT_EQ(run->runs, 0);
  auto events = cb.events();
  EXPECT_THAT(events, testing::Contains("tool-failed:read:[DENIED] not here"));
  EXPECT_THAT(events, testing::Contains(std::string("tool-failed:run:") + kAbortedSkipText));
  // A guard's abort ends the turn the way Abort does, with a completion and no error.
  EXPECT_EQ(events.back(), "complete");
}

TEST(LoopTest, PlanModeRefusesActOnlyTool) {
  Fixture f;
  // Registered for act mode alone, so in plan mode the call is answered with a failure and never
  // executed. The turn goes on, and the second reply lets the model react.
  auto write = f.Add("write", "ok", {"act"});
  f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Call("1", "write"), Done()}}, {{Content("fine"), Done()}}});
  auto agent = f.Agent(p, {.mode = "plan"});
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_EQ(write->runs, 0);
  EXPECT_THAT(
      cb.events(),
      testing::Contains("tool-failed:write:Error: Tool 'write' is not allowed in plan mode."));
}

TEST(LoopTest, QuestionToolGoesThroughMultiAsk) {
  Fixture f;
  f.Add("read");
  // The real tool is needed here, as IsSerialTool recognises the question tool by its type and a
  // fake of the same name would not match.
  auto ask = std::make_shared<tools::AskFollowupQuestionTool>();
  ASSERT_THAT(f.registry->Register(tools::ToolInfo{ask, "interaction", {"*"}, false}), IsOk());
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Call("q", "ask_followup_question",
             R"({"question":"Which?","options":["red","blue"],"allow_multiple":true})"),
        Done()}},
      {{Content("thanks"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  auto events = cb.events();
  // The true is allow_multiple from the call's input. RecordingCallback implements
  // MultiAskCallback, so the question arrives there and not at the plain ask.
  EXPECT_THAT(events, testing::Contains("askmulti:Which?:true"));
  EXPECT_THAT(events, testing::Contains("tool-done:ask_followup_question:User answered: red"));
}

// A tool's own error is reported as a failed call whether the tool ran early,
// during the stream, or in the serial phase.
TEST(LoopTest, ToolErrorsAreReportedAsFailedCalls) {
  Fixture f;
  // read is outside the serial set and write is inside it, so one reply takes both paths.
  f.Add("read", "FAIL");
  f.Add("write", "FAIL");
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Call("c1", "read"), Call("c2", "write"), Done()}}, {{Content("sorry"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_THAT(cb.events(), testing::IsSupersetOf({"tool-failed:read:Error: tool failed",
                                                  "tool-failed:write:Error: tool failed"}));
}

TEST(LoopTest, XmlFallbackCallRunsInSerialPhase) {
  Fixture f;
  auto grep = f.Add("grep", "found");
  // The reply has no structured call, just text with a grep element in it, from which the call is
  // made.
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Content("see <grep><path>src</path></grep>"), Done()}}, {{Content("ok"), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_EQ(grep->runs, 1);
  // The "running" update shows that grep went through the serial phase, although it is not in the
  // serial set and a structured call to it could have started early.
  EXPECT_THAT(cb.events(), testing::IsSupersetOf({"tool-start:grep", "tool-update:grep:running",
                                                  "tool-done:grep:found"}));
}

TEST(LoopTest, UsageRecordedAndSummed) {
  Fixture f;
  f.Add("read");
  // Two usage chunks come in one reply, and the later one replaces the earlier: the result is 100
  // and 20, not 110 and 21.
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{{Usage(10, 1), Content("a"), Usage(100, 20), Done()}}});
  auto agent = f.Agent(p);
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_EQ(r.input_tokens, 100);
  EXPECT_EQ(r.output_tokens, 20);
  // The conversation keeps the same pair, which RequestTokens takes as its base for the next
  // request, here 120 tokens.
  EXPECT_EQ(agent->GetConversation().GetActualTokens(), (std::pair<int64_t, int64_t>{100, 20}));
}

class RecordingStore : public Store {
 public:
  base::Status CompleteTask(const std::string& id) override { return Log("complete " + id); }
  base::Status CompleteToolCall(int64_t rec, const std::string& r) override {
    return Log(fmt::format("tool-ok {} {}", rec, r));
  }
  base::Result<std::string> CreateTask(const std::string& title, const std::string& text,
                                       const std::string& mode, const std::string& prov,
                                       const std::string& model, const std::string&) override {
    // The fake's log cannot fail in a way the test cares about.
    Log(fmt::format("create {} {} {} {} {}", title, text, mode, prov, model)).IgnoreError();
    return std::string("task-1");
  }
  base::Status FailTask(const std::string& id, const std::string& why) override {
    return Log("fail " + id + " " + why);
  }
  base::Status FailToolCall(int64_t rec, const base::Error& e) override {
    return Log(fmt::format("tool-fail {} {}", rec, e.message()));
  }
  base::Status SaveMessage(const std::string&, const types::Message& m) override {
    // The three parts are joined with single blanks, so a message with both tool fields empty is
    // logged as its role and two trailing blanks. The expected strings below depend on those
    // blanks.
    return Log("save " + m.role + " " + m.available_tools + " " + m.tool_choice);
  }
  base::Result<int64_t> StartToolCall(const std::string&, const std::string& name,
                                      const std::string&) override {
    Log("start " + name).IgnoreError();  // as in CreateTask
    // grep gets record id 0 and other tools get 7, so that a test can see how a call with no
    // usable record is treated.
    return name == "grep" ? 0 : 7;
  }
  std::vector<std::string> log;

 private:
  base::Status Log(std::string s) {
    log.push_back(std::move(s));
    return base::Ok();
  }
};

TEST(LoopTest, StoreRecordsTheTurn) {
  Fixture f;
  f.Add("read", "r");
  f.Add("grep", "g");
  auto store = std::make_shared<RecordingStore>();
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
      {{Call("1", "read"), Call("2", "grep"), Done()}}, {{Content("ok"), Done()}}});
  auto agent = f.Agent(p, {.store = store, .task_title = "T"});
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), "hello", cb);
  // The task is announced before the first stream starts.
  EXPECT_EQ(cb.events().front(), "task:task-1");
  // The assistant's message is saved before its tool calls are recorded, and each tool message
  // before its record is closed. There is a "tool-ok 7" for read but none for grep, because a
  // record id of 0 is not closed. The saved assistant message lists the offered tools and the
  // choice "auto".
  EXPECT_THAT(store->log,
              ElementsAre("create T hello act scripted scripted-model", "save user  ",
                          "save assistant [\"read\",\"grep\"] auto", "start read", "save tool  ",
                          "tool-ok 7 r", "start grep", "save tool  ",
                          "save assistant [\"read\",\"grep\"] auto", "complete task-1"));
  EXPECT_EQ(agent->GetTaskID(), "task-1");
  // The conversation's own assistant message keeps the two fields empty.
  EXPECT_EQ(agent->GetConversation().Snapshot()[1].available_tools, "");
}

// Keeps each saved message as "role:content".
class ContentStore : public RecordingStore {
 public:
  // Replaces the logging version, so saved messages do not appear in the inherited log.
  base::Status SaveMessage(const std::string&, const types::Message& m) override {
    saved.push_back(m.role + ":" + m.content);
    return base::Ok();
  }
  std::vector<std::string> saved;
};

// A turn stopped while the answer streams keeps what was shown: the text so
// far becomes the assistant's message, so the stored history holds it and the
// next request tells the model what it had said. The stream may end in
// either way a stop ends one: closed, or with the transport's error.
TEST(LoopTest, StopMidStreamKeepsThePartialAnswer) {
  for (std::optional<base::Error> end :
       {std::optional<base::Error>(), std::optional<base::Error>(base::Error("read aborted"))}) {
    SCOPED_TRACE(end ? "ends with an error" : "closes");
    Fixture f;
    // The first script stalls until the abort. The second reply is meant for the follow-up turn,
    // which shows what the model is told afterwards.
    auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{
        {.chunks = {Content("Partial "), Content("answer")}, .stall = true, .stall_error = end},
        {{Content("next"), Done()}}});
    auto store = std::make_shared<ContentStore>();
    auto agent = f.Agent(p, {.store = store});
    RecordingCallback cb;
    std::jthread stopper([&] {
      // Waits for the second piece and not the first, so that both have been shown before the stop
      // and the kept text is predictable.
      while (cb.events().empty() || cb.events().back() != "content:answer") {
        std::this_thread::sleep_for(1ms);
      }
      agent->Abort();
    });
    RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
    // Abort may still be finishing when the turn returns. Joining here makes sure that it is over
    // before the second turn begins, so the stop cannot reach that one.
    stopper.join();
    EXPECT_FALSE(r.err.has_value());
    // The two pieces become one message. The ending of the stream makes no difference: even with
    // an error the text is kept and the run has no error.
    EXPECT_THAT(store->saved, ElementsAre("user:x", "assistant:Partial answer"));

    RecordingCallback next;
    agent->RunWithCallback(base::Context::Background(), "y", next);
    std::vector<provider::MessageRequest> requests = p->Requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> sent;
    for (const types::Message& m : requests[1].messages) sent.push_back(m.role + ":" + m.content);
    // The partial answer stands between the two user messages, in the order in which they were
    // said.
    EXPECT_THAT(sent, ElementsAre("user:x", "assistant:Partial answer", "user:y"));
  }
}

// A message above the per-message cap reaches the model shortened, and the
// store gets it whole: the cap is for the model's context, the user's text is
// the user's.
TEST(LoopTest, ALongUserMessageIsStoredWholeAndSentShortened) {
  Fixture f;
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{{{Content("ok"), Done()}}});
  auto store = std::make_shared<ContentStore>();
  auto agent = f.Agent(p, {.store = store});
  std::string paste;
  // Grows the text line by line until it passes 200000 characters. The numbers make each line
  // distinct, so the checks below can tell which part was kept.
  for (int i = 0; paste.size() < 200'000; ++i) paste += fmt::format("line {} of the paste\n", i);
  RecordingCallback cb;
  agent->RunWithCallback(base::Context::Background(), paste, cb);

  ASSERT_FALSE(store->saved.empty());
  // Compares inside EXPECT_TRUE and not with EXPECT_EQ, so that a failure does not print the whole
  // paste twice.
  EXPECT_TRUE(store->saved[0] == "user:" + paste) << "the stored user message is not whole";
  std::vector<provider::MessageRequest> requests = p->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const types::Message& sent = requests[0].messages.back();
  // Less than a tenth of the paste, so roughly 20000 characters at most, including the note about
  // omitted tokens.
  EXPECT_LT(sent.content.size(), paste.size() / 10);
  EXPECT_THAT(sent.content, HasSubstr("tokens omitted"));
  // The start of the text survives the cut, so whatever was left out comes after it.
  EXPECT_TRUE(sent.content.starts_with("line 0 of the paste")) << sent.content.substr(0, 80);
}

// Whatever stops a call (a guard's refusal, a tool the mode does not allow, an
// unknown tool, an abort), the store gets one tool answer per call, so that a
// resumed conversation never holds a call without its answer.
TEST(LoopTest, StoreAnswersEveryRefusedCall) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<std::string> calls;
    bool abort_second = false;
  };
  const Case cases[] = {
      {"denied", "act", {"denied"}},
      {"not allowed in plan mode", "plan", {"write"}},
      {"unknown tool", "act", {"missing"}},
      {"aborted by the guard", "act", {"read", "aborter"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Add("read");
    f.Add("denied");
    f.Add("aborter");
    f.Add("write", "ok", {"act"});
    auto store = std::make_shared<RecordingStore>();
    AgentConfig config{.mode = c.mode, .store = store, .task_title = "T"};
    // The guard decides by tool name, so each case picks its fate by the calls it lists: "denied"
    // is refused, "aborter" stops the run and the others pass.
    config.guard = [](const base::Context&, const GuardedCall& call) -> base::Result<GuardVerdict> {
      if (call.name == "denied") return GuardVerdict{false, "no"};
      if (call.name == "aborter") return base::Fail(base::Error::Wrap("policy", ErrAbortRun()));
      return GuardVerdict{true, ""};
    };
    std::vector<StreamChunk> chunks;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      // Ids count from 1, which keeps the calls of a reply distinct so that none is dropped as a
      // repeat.
      chunks.push_back(Call(std::to_string(i + 1), c.calls[i]));
    }
    chunks.push_back(Done());
    // The second reply serves the cases where the turn goes on after the refusal. An aborted run
    // ends before asking for it.
    auto p = std::make_shared<ScriptedProvider>(
        std::vector<Reply>{{chunks}, {{Content("fine"), Done()}}});
    auto agent = f.Agent(p, std::move(config));
    RecordingCallback cb;
    agent->RunWithCallback(base::Context::Background(), "x", cb);
    // Counts the log lines of tool messages, whose two trailing blanks are part of the match. The
    // abort case lists two calls and so needs two: the answer to read and the skip text for
    // aborter.
    EXPECT_EQ(std::count(store->log.begin(), store->log.end(), "save tool  "),
              static_cast<std::ptrdiff_t>(c.calls.size()));
  }
}

TEST(LoopTest, RunningCheckIsExclusive) {
  Fixture f;
  f.Add("read");
  auto p = std::make_shared<ScriptedProvider>(
      std::vector<Reply>{{.chunks = {Content("x")}, .stall = true}});
  auto agent = f.Agent(p);
  RecordingCallback cb1, cb2;
  // The stalled stream holds this turn until Abort, so it needs a thread of its own. The wait that
  // follows lets it raise the running flag first; otherwise the second call could become the one
  // that stalls.
  std::jthread first([&] { agent->RunWithCallback(base::Context::Background(), "a", cb1); });
  while (!agent->IsRunning()) std::this_thread::sleep_for(1ms);
  // Refused at once and not queued, so this call returns while the first turn is still going on.
  RunResult second = agent->RunWithCallback(base::Context::Background(), "b", cb2);
  ASSERT_TRUE(second.err.has_value());
  EXPECT_EQ(second.err->message(), "agent is already running");
  // Without this the first turn would not end, and joining its thread at the end of the test would
  // hang.
  agent->Abort();
}

TEST(LoopTest, SettersValidate) {
  Fixture f;
  auto p = std::make_shared<ScriptedProvider>(std::vector<Reply>{});
  auto agent = f.Agent(p);
  EXPECT_EQ(agent->SetMode("debug").error().message(), "invalid mode: debug");
  // The failed call changed nothing: the mode is still the one the constructor chose for an empty
  // config value.
  EXPECT_EQ(agent->GetMode(), "act");
  EXPECT_THAT(agent->SetMode("plan"), IsOk());
  EXPECT_EQ(agent->SetProvider(nullptr).error().message(), "provider is nil");
  agent->Abort();  // between runs: no effect on the next run
  RecordingCallback cb;
  RunResult r = agent->RunWithCallback(base::Context::Background(), "x", cb);
  EXPECT_FALSE(r.err.has_value());
  // The script is empty, so "done" is the provider's default reply. Getting it whole proves that
  // the earlier Abort did not carry over into this turn.
  EXPECT_EQ(r.final_text, "done");
}

TEST(TerminalToolTextTest, Table) {
  struct Case {
    std::string name, input;
    std::optional<std::string> want;
  };
  // The text is taken from "result" for attempt_completion and from "response" for
  // plan_mode_respond. A number, an empty string, a missing field and an input that is not an
  // object each give nothing, and so does read, which does not end a turn even when its input has
  // a "result".
  for (const Case& c : std::vector<Case>{{"attempt_completion", R"({"result":"x"})", "x"},
                                         {"attempt_completion", R"({"result":5})", std::nullopt},
                                         {"attempt_completion", R"({"result":""})", std::nullopt},
                                         {"attempt_completion", R"({})", std::nullopt},
                                         {"attempt_completion", R"([1])", std::nullopt},
                                         {"plan_mode_respond", R"({"response":"plan"})", "plan"},
                                         {"read", R"({"result":"x"})", std::nullopt}}) {
    // The name and the input are printed on failure, as several rows share the same tool name.
    EXPECT_EQ(TerminalToolText({"id", c.name, c.input}), c.want) << c.name << c.input;
  }
}

}  // namespace
}  // namespace engine::loop
