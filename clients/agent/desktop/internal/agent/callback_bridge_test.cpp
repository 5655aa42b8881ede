/*
 * Drives the bridge by hand, without an engine or an agent, and compares the event strings that
 * the recording callbacks collect. A table runs each engine call against one callback with the
 * optional abilities and one without; two further tests cover the terminal flags and the answer to
 * a multiple-choice question. Each bridge here gets a null agent, so memory hand-over and image
 * grants stay out of these tests.
 */
#include "clients/agent/desktop/internal/agent/callback_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "engine/compact/strategy.h"

namespace desktop::agent {
namespace {

using ::testing::ElementsAre;

using namespace std::chrono_literals;

// Every engine operation, each row with what a callback with and without the
// optional abilities hears.
TEST(CallbackBridgeTest, EachEngineCallReachesTheDesktopCallback) {
  // `plain` and `full` are the exact events expected from the callback without and with the
  // optional abilities. An empty list asserts that the call is dropped silently, as for "retry" on
  // the plain callback.
  struct Row {
    std::string name;
    std::function<void(CallbackBridge&)> call;
    std::vector<std::string> plain;
    std::vector<std::string> full;
  };
  // Declared ahead of the table because several rows capture it, like `applied`, by reference;
  // both must live until the loop has run.
  const engine::provider::ToolCall call{"c1", "read", R"({"path":"x"})"};
  engine::compact::Result applied;
  // The one field the recorder writes out, so it alone identifies the result in
  // "compaction-applied:4".
  applied.kept_from_index = 4;
  const std::vector<Row> rows = {
      {"ask",
       [](CallbackBridge& b) { EXPECT_EQ(*b.AskFollowupQuestion("q?", {"a"}), "1"); },
       {"ask:q?"},
       {"ask:q?"}},
      {"compaction-end",
       [](CallbackBridge& b) { b.OnCompactionEnd("done"); },
       {},
       {"compaction-end:done"}},
      {"compaction-start",
       [](CallbackBridge& b) { b.OnCompactionStart("go"); },
       {},
       {"compaction-start:go"}},
      {"complete", [](CallbackBridge& b) { b.OnComplete(); }, {"complete"}, {"complete"}},
      {"content", [](CallbackBridge& b) { b.OnContent("hi"); }, {"content:hi"}, {"content:hi"}},
      {"error",
       [](CallbackBridge& b) { b.OnError(base::Error("boom")); },
       {"error:boom"},
       {"error:boom"}},
      {"reasoning",
       [](CallbackBridge& b) { b.OnReasoning("hm"); },
       {"reasoning:hm"},
       {"reasoning:hm"}},
      {"retry",
       [](CallbackBridge& b) { b.OnRetry(2, base::Error("busy"), 1500ms); },
       {},
       {"retry:2:busy:1500"}},
      {"stream-start",
       [](CallbackBridge& b) { b.OnStreamStart(); },
       {"stream-start"},
       {"stream-start"}},
      {"task", [](CallbackBridge& b) { b.OnTaskCreated("t1"); }, {"task"}, {"task"}},
      {"tool-done",
       [&](CallbackBridge& b) { b.OnToolCallComplete(call, "ok", false); },
       {R"(tool-done:read:{"path":"x"}:ok)"},
       {R"(tool-done:read:{"path":"x"}:ok)"}},
      {"tool-failed",
       [&](CallbackBridge& b) { b.OnToolCallComplete(call, "Error: gone", true); },
       {R"(tool-failed:read:{"path":"x"}:Error: gone)"},
       {R"(tool-failed:read:{"path":"x"}:Error: gone)"}},
      {"tool-start",
       [&](CallbackBridge& b) { b.OnToolCallStart(call); },
       {R"(tool-start:read:{"path":"x"})"},
       {R"(tool-start:read:{"path":"x"})"}},
      {"tool-update", [&](CallbackBridge& b) { b.OnToolCallUpdate(call, "running"); }, {}, {}},
      {"ask-multi",
       [](CallbackBridge& b) {
         (void)b.AskFollowupQuestionMulti("pick", {"a", "b"}, true);
       },
       {"ask:pick"},
       {"askmulti:pick:true"}},
      {"compaction-applied",
       [&](CallbackBridge& b) { b.OnCompactionApplied(applied); },
       {},
       {"compaction-applied:4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh callbacks and bridges for each row keep events and the stream count from leaking into
    // the next one, so each list holds the events of a single call.
    fakes::RecordingCallback plain;
    CallbackBridge plain_bridge(plain, nullptr);
    row.call(plain_bridge);
    EXPECT_EQ(plain.events(), row.plain);
    fakes::FullRecordingCallback full;
    CallbackBridge full_bridge(full, nullptr);
    // The same function runs again, so a check inside it, such as the "1" expected in the "ask"
    // row, applies to both callbacks.
    row.call(full_bridge);
    EXPECT_EQ(full.events(), row.full);
  }
}

// Both flags start false and each is set by its own call. Completion is reported after an error on
// the same bridge, which shows that an earlier error doesn't block the completion flag.
TEST(CallbackBridgeTest, TerminalCallsAreRemembered) {
  fakes::RecordingCallback cb;
  CallbackBridge bridge(cb, nullptr);
  EXPECT_FALSE(bridge.saw_error());
  EXPECT_FALSE(bridge.saw_complete());
  bridge.OnError(base::Error("x"));
  EXPECT_TRUE(bridge.saw_error());
  bridge.OnComplete();
  EXPECT_TRUE(bridge.saw_complete());
}

// The table discards the answer and passes true; this test checks the answer and passes false. "2"
// can only come from the multiple-choice handler, since the plain question would give "1".
TEST(CallbackBridgeTest, MultiAskAnswerComesFromTheAbility) {
  fakes::FullRecordingCallback full;
  CallbackBridge bridge(full, nullptr);
  auto answer = bridge.AskFollowupQuestionMulti("q", {"a", "b"}, false);
  // Stops the test on a failed result, before the next line dereferences it.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "2");
  // The single event also proves that the plain question wasn't asked in addition.
  EXPECT_THAT(full.events(), ElementsAre("askmulti:q:false"));
}

}  // namespace
}  // namespace desktop::agent
