#include "clients/agent/desktop/services/chat/agent_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/process_counts.h"
#include "base/testing/regex_matchers.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/text/base64.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/tools/ask_followup_question.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/chat_calls.h"
#include "clients/agent/desktop/services/chat/chat_history_service.h"
#include "clients/agent/desktop/services/chat/emit_callback.h"
#include "clients/agent/desktop/services/chat/testing/loopback_hub.h"
#include "engine/provider/openai/test_events.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::Reply;
using engine::provider::openai::DeltaEvent;
using engine::provider::openai::UsageEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class FakeQuestionBank : public QuestionBank {
 public:
  base::Result<std::string> FetchQuestionFull(const std::string& url, const std::string& token,
                                              int64_t id) override {
    ++calls;
    return fmt::format("{{\n  \"id\": {},\n  \"url\": \"{}\",\n  \"token\": \"{}\"\n}}", id, url,
                       token);
  }
  base::Result<std::string> FetchQuestionDoc(const std::string&, const std::string&,
                                             int64_t id) override {
    ++calls;
    return fmt::format("{{\n  \"questionId\": {}\n}}", id);
  }
  std::atomic<int> calls{0};
};

// A hub without a window: a recording emitter, a manual timer clock, a
// temporary data folder whose provider settings name a custom provider on
// the loopback server.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSettings(server_.Url("/v1"));
    AgentServiceOptions options;
    options.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    options.scheduler = scheduler_;
    options.question_bank = bank_;
    options.close_wait = 300ms;
    options.store_options = store_options_;
    hub_ = std::make_unique<AgentService>(std::move(options));
    hub_->SetEmitter(emitter_);
    bundle_options_.data_dir = [this]() -> base::Result<fs::path> { return dir_.path(); };
    bundle_options_.policies = agent::PoliciesFor("127.0.0.1");
    hub_->SetProviderFactory(MakeProviderBundleFactory(bundle_options_));
  }
  void TearDown() override { hub_.reset(); }

  void WriteSettings(const std::string& base_url) {
    std::ofstream(dir_.path() / "settings.json")
        << R"({"defaultProvider":"local","defaultModel":"m1"})";
    std::ofstream(dir_.path() / "models.json")
        << R"({"providers":{"local":{"baseUrl":")" << base_url
        << R"(","api":"openai","apiKey":"sk-local","models":[{"id":"m1","contextWindow":64000}]}}})";
  }

  static Reply Answer(std::string text, int64_t in = 0, int64_t out = 0) {
    Reply r = Reply::EventStream();
    r.Data(DeltaEvent(fmt::format(R"({{"content":{}}})", base::json::Quote(text))));
    r.Data(DeltaEvent("{}", R"("stop")"));
    if (in > 0) r.Data(UsageEvent(in, out));
    r.Data("[DONE]");
    return r;
  }

  engine::transcript::Store& Store() {
    auto store = hub_->MainTranscript();
    EXPECT_THAT(store, IsOk());
    EXPECT_THAT((*store)->Flush(), IsOk());
    return **store;
  }

  // Agent creation waits until `release` is set; `calls` counts the waits.
  struct CreationGate {
    std::promise<void> release;
    std::atomic<int> calls{0};
  };
  void HoldCreation(CreationGate& gate) {
    std::shared_future<void> opened = gate.release.get_future().share();
    ProviderBundleFactory real = MakeProviderBundleFactory(bundle_options_);
    hub_->SetProviderFactory([&gate, opened, real](std::shared_ptr<agent::ImageGrants> g) {
      ++gate.calls;
      opened.wait();
      return real(std::move(g));
    });
  }

  std::vector<std::string> Names(const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& n : emitter_->names())
      if (n.starts_with(prefix)) out.push_back(n);
    return out;
  }

  engine::transcript::StoreOptions store_options_;
  base::testing::ScopedTempDir dir_{"zk-hub"};
  base::testing::TestServer server_;
  std::shared_ptr<ManualSchedulerClock> clock_ = std::make_shared<ManualSchedulerClock>();
  std::shared_ptr<Scheduler> scheduler_ = std::make_shared<Scheduler>(clock_);
  std::shared_ptr<testing::RecordingEmitter> emitter_ =
      std::make_shared<testing::RecordingEmitter>();
  std::shared_ptr<FakeQuestionBank> bank_ = std::make_shared<FakeQuestionBank>();
  ProviderBundleOptions bundle_options_;
  std::unique_ptr<AgentService> hub_;
};

TEST_F(HubTest, ChatTurnEndToEnd) {
  server_.On(
      "/v1/chat/completions",
      std::vector<Reply>{
          Reply::EventStream()
              .Data(DeltaEvent(R"({"role":"assistant","reasoning_content":"Look at the file"})"))
              .Data(DeltaEvent(
                  R"({"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"path\":\"a.txt\"}"}}]})"))
              .Data(DeltaEvent("{}", R"("tool_calls")"))
              .Data(UsageEvent(100, 10))
              .Data("[DONE]"),
          Reply::EventStream()
              .Send("data: " + DeltaEvent(R"({"content":"The "})") + "\n\n" +
                    "data: " + DeltaEvent(R"({"content":"answer "})") + "\n\n" +
                    "data: " + DeltaEvent(R"({"content":"is 42."})") + "\n\n")
              .Pause(1500ms)
              .Data(DeltaEvent("{}", R"("stop")"))
              .Data(UsageEvent(200, 20))
              .Data("[DONE]")});
  auto run = std::async(std::launch::async, [&] { return hub_->SendMessageIn("", "What is it?"); });
  ASSERT_TRUE(emitter_->WaitFor("agent:stream:start", 2));
  ASSERT_TRUE(scheduler_->WaitForPending(1, 5s)) << "the answer's batch arms a timer";
  clock_->Advance(59ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(Names("agent:stream:content").empty()) << "59 ms: nothing yet";
  clock_->Advance(1ms);
  ASSERT_TRUE(emitter_->WaitFor("agent:stream:content", 1));
  SendResult result = run.get();
  ASSERT_THAT(result.error, IsOk());

  std::string session = hub_->GetCurrentSessionID();
  ASSERT_THAT(session, ::testing::StartsWith("sess_"));
  std::vector<std::string> names;
  std::string content;
  for (const auto& e : emitter_->events()) {
    EXPECT_EQ(e.payload.AsObject().Find("sessionId")->AsString(), session) << e.name;
    if (e.name == "agent:stream:content") {
      content += e.payload.AsObject().Find("content")->AsString();
      if (!names.empty() && names.back() == e.name) continue;
    }
    names.push_back(e.name);
  }
  EXPECT_EQ(content, "The answer is 42.");
  EXPECT_THAT(names, ElementsAre("agent:stream:start", "agent:context", "agent:stream:reasoning",
                                 "agent:stream:tool", "agent:stream:tool:done",
                                 "agent:stream:start", "agent:context", "agent:stream:content",
                                 "agent:stream:complete", "agent:context"));
  auto events = emitter_->events();
  EXPECT_EQ(events[2].Json(),
            fmt::format(R"({{"sessionId":"{}","delta":"Look at the file"}})", session));
  EXPECT_EQ(
      events[3].Json(),
      fmt::format(
          R"({{"sessionId":"{}","id":"call_1","name":"read","input":"{{\"path\":\"a.txt\"}}"}})",
          session));
  EXPECT_THAT(events[4].Json(), HasSubstr(R"("failed":true})")) << "no read tool is registered";
  // The context figure is read before the last usage is written.
  EXPECT_THAT(events.back().Json(), HasSubstr(R"("maxTokens":64000,"actual":true})"));

  auto& store = Store();
  auto meta = store.LoadMeta(session);
  ASSERT_THAT(meta, IsOk());
  EXPECT_EQ(meta->title, "What is it?");
  auto loaded = store.LoadWithSeqs(session);
  ASSERT_THAT(loaded, IsOk());
  std::vector<std::string> roles;
  for (const auto& m : loaded->messages) roles.push_back(m.role);
  // A call the engine could not run (no "read" tool is registered here) is
  // stored with its answer, so the history stays one a provider accepts.
  EXPECT_THAT(roles, ElementsAre("user", "assistant", "tool", "assistant"));
  EXPECT_EQ(loaded->messages[1].tool_calls.size(), 1u);
  EXPECT_EQ(loaded->messages.back().content, "The answer is 42.");
  EXPECT_TRUE(store.ContextUsage(session).actual) << "the usage was stored";
  auto view = result.messages;
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.back().usage_input, 200);
  EXPECT_EQ(view.back().usage_output, 20);
}

// Passwords the model hands a tool stay out of the history, the page's events
// and the page's view of the conversation.
TEST_F(HubTest, ToolCallPasswordsAreNeitherStoredNorShown) {
  server_.On(
      "/v1/chat/completions",
      std::vector<Reply>{
          Reply::EventStream()
              .Data(DeltaEvent(
                  R"({"role":"assistant","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"account_password","arguments":"{\"oldPassword\":\"old-s3cret\",\"newPassword\":\"new-s3cret\"}"}}]})"))
              .Data(DeltaEvent("{}", R"("tool_calls")"))
              .Data("[DONE]"),
          Answer("done")});
  SendResult r = hub_->SendMessageIn("", "change my password");
  ASSERT_THAT(r.error, IsOk());

  for (const auto& e : emitter_->events())
    EXPECT_THAT(e.Json(), ::testing::Not(HasSubstr("s3cret"))) << e.name;
  std::string session = hub_->GetCurrentSessionID();
  auto loaded = Store().LoadWithSeqs(session);
  ASSERT_THAT(loaded, IsOk());
  bool saw_call = false;
  for (const auto& m : loaded->messages) {
    for (const auto& call : m.tool_calls) {
      saw_call = true;
      EXPECT_THAT(call.input, ::testing::Not(HasSubstr("s3cret")));
      EXPECT_THAT(call.input, HasSubstr("********"));
    }
  }
  EXPECT_TRUE(saw_call);
  Dispatcher dispatcher;
  RegisterAgentService(dispatcher, *hub_);
  auto view = dispatcher.Dispatch("AgentService", "GetConversation", "[]");
  ASSERT_THAT(view, IsOk());
  EXPECT_THAT(*view, ::testing::Not(HasSubstr("s3cret")));
}

TEST_F(HubTest, BigDeltaIsEmittedAtOnce) {
  std::string big(512, 'x');
  server_.On("/v1/chat/completions", Answer(big));
  SendResult r = hub_->SendMessageIn("", "hi");
  ASSERT_THAT(r.error, IsOk());
  auto contents = Names("agent:stream:content");
  EXPECT_EQ(contents.size(), 1u);
  EXPECT_EQ(scheduler_->Pending(), 0u);
}

TEST_F(HubTest, NoUsageStoresNothingAndFollowupsWriteNothing) {
  server_.On("/v1/chat/completions", Answer("plain"));
  ASSERT_THAT(hub_->SendMessageIn("", "hi").error, IsOk());
  std::string session = hub_->GetCurrentSessionID();
  EXPECT_FALSE(Store().ContextUsage(session).actual);
  EXPECT_EQ(hub_->GetConversation().back().usage_input, 0);

  server_.On("/v1/chat/completions", Answer("side", 50, 5));
  auto id = hub_->FollowupStart("  a passage  ");
  ASSERT_THAT(id, IsOk());
  EXPECT_THAT(*id, base::testing::MatchesFullRegex(
                       "fu_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  emitter_->Clear();
  ASSERT_THAT(hub_->FollowupSend(*id, "explain"), IsOk());
  for (const auto& e : emitter_->events())
    EXPECT_EQ(e.payload.AsObject().Find("sessionId")->AsString(), *id) << e.name;
  EXPECT_THAT(Names("agent:stream:complete"), ::testing::SizeIs(1));
  auto list = Store().List();
  EXPECT_EQ(list.sessions.size(), 1u) << "nothing of the follow-up is stored";
  EXPECT_FALSE(Store().LoadWithSeqs(*id)->messages.size() > 0);
  EXPECT_THAT(hub_->RunningSessionIDs(), ::testing::IsEmpty());

  auto stored = hub_->FollowupSend(session, "x");
  ASSERT_THAT(stored, Not(IsOk()));
  EXPECT_EQ(stored.error().message(), "follow-up window is closed");
  EXPECT_THAT(hub_->FollowupClose(session), IsOk());
  EXPECT_NE(hub_->AgentFor(session), nullptr) << "a stored session is left alone";
  auto blank = hub_->FollowupSend(*id, "  \n ");
  ASSERT_THAT(blank, Not(IsOk()));
  EXPECT_EQ(blank.error().message(), "empty message");
  EXPECT_THAT(hub_->FollowupClose(*id), IsOk());
  EXPECT_EQ(hub_->FollowupSend(*id, "again").error().message(), "follow-up window is closed");
  EXPECT_THAT(hub_->FollowupClose(""), IsOk());
}

TEST_F(HubTest, UsageIsStoredAtTheNextStart) {
  server_.On("/v1/chat/completions", Answer("first", 30, 3));
  ASSERT_THAT(hub_->SendMessageIn("", "hi").error, IsOk());
  std::string session = hub_->GetCurrentSessionID();
  auto figure = Store().ContextUsage(session);
  EXPECT_TRUE(figure.actual);
  EXPECT_GE(figure.tokens, 33);
}

TEST(CutTitle, CutsAtACharacterBoundary) {
  struct Case {
    std::string in, want;
  };
  std::string c29(29, 'a'), c30(30, 'b'), c31(31, 'c');
  // Ten three-byte characters fill 30 bytes; an eleventh is dropped whole.
  std::string zh10 = "一二三四五六七八九十", zh11 = zh10 + "百";
  std::string mixed = "a" + zh10;  // 31 bytes: the cut falls inside 十
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {c29, c29},
                                         {c30, c30},
                                         {c31, std::string(30, 'c') + "..."},
                                         {zh11, zh10 + "..."},
                                         {mixed, "a一二三四五六七八九..."}}) {
    EXPECT_EQ(CutTitle(c.in), c.want) << c.in;
  }
}

TEST_F(HubTest, SessionOperationsOnEdgeIds) {
  EXPECT_FALSE(hub_->AbortSession(""));
  EXPECT_FALSE(hub_->AbortSession("sess_unknown"));
  server_.On("/v1/chat/completions", Answer("ok"));
  ASSERT_THAT(hub_->SendMessageIn("", "hi").error, IsOk());
  EXPECT_FALSE(hub_->AbortSession(hub_->GetCurrentSessionID())) << "idle";
  EXPECT_THAT(hub_->RunningSessionIDs(), ::testing::IsEmpty());
  EXPECT_EQ(hub_->EnsureAgent("").error().message(), "no active session");

  AgentService bare;
  EXPECT_EQ(bare.NewTask("t").error().message(), "agent not initialized");
  EXPECT_EQ(bare.FollowupStart("q").error().message(), "agent not initialized");
}

TEST_F(HubTest, NoSessionGivesTheDefaultWindow) {
  AgentService hub;
  EXPECT_EQ(hub.GetContextUsage(), (ContextUsage{0, 128000, false}));
  hub_->SetContextWindow(32000);
  EXPECT_EQ(hub_->GetContextUsage(), (ContextUsage{0, 32000, false}));
}

TEST_F(HubTest, RunningSessionsAreSortedAndAbortable) {
  server_.On("/v1/chat/completions",
             Reply::EventStream().Data(DeltaEvent(R"({"content":"slow"})")).Stall());
  auto b = std::async(std::launch::async, [&] { return hub_->SendMessageIn("sess_b", "x"); });
  auto a = std::async(std::launch::async, [&] { return hub_->SendMessageIn("sess_a", "y"); });
  ASSERT_TRUE(server_.WaitForRequests(2, 10s));
  for (int i = 0; i < 500 && hub_->RunningSessionIDs().size() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  auto fu = hub_->FollowupStart("q");
  ASSERT_THAT(fu, IsOk());
  EXPECT_THAT(hub_->RunningSessionIDs(), ElementsAre("sess_a", "sess_b"));
  auto again = hub_->SendMessageIn("sess_a", "more");
  EXPECT_EQ(again.error.error().message(), "agent is already running");
  EXPECT_TRUE(hub_->AbortSession("sess_a"));
  EXPECT_TRUE(hub_->AbortSession("sess_b"));
  a.get();
  b.get();
  auto rows = Store().LoadWithSeqs("sess_a");
  ASSERT_THAT(rows, IsOk());
  for (const auto& m : rows->messages)
    EXPECT_THAT(m.content, ::testing::Not(HasSubstr("任务终止"))) << "a stopped run adds no row";
}

TEST_F(HubTest, AFailedRunLeavesTheFailureRow) {
  // A refused request; an unreachable server fails the same way after the
  // engine's retries.
  server_.On(
      "/v1/chat/completions",
      Reply::Json(R"({"error":{"message":"model overloaded","type":"invalid_request_error"}})",
                  400));
  SendResult r = hub_->SendMessageIn("sess_fail", "hello");
  ASSERT_THAT(r.error, Not(IsOk()));
  auto rows = Store().LoadWithSeqs("sess_fail");
  ASSERT_THAT(rows, IsOk());
  ASSERT_FALSE(rows->messages.empty());
  EXPECT_EQ(rows->messages.back().role, "assistant");
  EXPECT_EQ(rows->messages.back().content,
            std::string("\u26a0\ufe0f 任务终止: ") + r.error.error().message());
  EXPECT_THAT(Names("agent:stream:error"), ::testing::SizeIs(::testing::Ge(1)));
}

// A store that writes its queue only when asked, so a listing finds only
// what the hub wrote on purpose.
class HubHeldQueueTest : public HubTest {
 protected:
  HubHeldQueueTest() { store_options_.flush_interval = std::chrono::hours(1); }
};

TEST_F(HubHeldQueueTest, ARunsRowsAreStoredBeforeItsEndIsAnnounced) {
  struct Case {
    std::string name;
    Reply reply;
    std::string end_event;
  };
  std::vector<Case> cases;
  cases.push_back({"answered", Answer("done"), "agent:stream:complete"});
  cases.push_back(
      {"refused",
       Reply::Json(R"({"error":{"message":"bad request","type":"invalid_request_error"}})", 400),
       "agent:stream:error"});
  ChatHistoryService history(hub_.get());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/v1/chat/completions", std::move(c.reply));
    std::vector<std::string> listed;
    emitter_->OnEmit([&](const testing::RecordedEvent& e) {
      if (e.name != c.end_event) return;
      auto items = history.ListSessions();
      ASSERT_THAT(items, IsOk());
      for (const auto& item : *items) listed.push_back(item.id);
    });
    (void)hub_->SendMessageIn("", "question " + c.name);
    emitter_->OnEmit(nullptr);
    EXPECT_THAT(listed, ::testing::Contains(hub_->GetCurrentSessionID()));
  }
}

TEST_F(HubHeldQueueTest, AnOpenQuestionFindsItsConversationListed) {
  hub_->registry()->Register(tools::NewAskFollowupQuestionTool());
  server_.On("/v1/chat/completions",
             std::vector<Reply>{testing::ToolCall("call_q", "ask_followup_question",
                                                  R"({"question":"Which?","options":["a","b"]})"),
                                Answer("thanks")});
  ChatHistoryService history(hub_.get());
  std::vector<std::string> listed;
  emitter_->OnEmit([&](const testing::RecordedEvent& e) {
    if (e.name != "agent:ask:question") return;
    auto items = history.ListSessions();
    ASSERT_THAT(items, IsOk());
    for (const auto& item : *items) listed.push_back(item.id);
    EXPECT_THAT(hub_->AnswerQuestion(e.payload.AsObject().Find("id")->AsString(), "a"), IsOk());
  });
  ASSERT_THAT(hub_->SendMessageIn("", "ask me").error, IsOk());
  emitter_->OnEmit(nullptr);
  EXPECT_THAT(listed, ::testing::Contains(hub_->GetCurrentSessionID()));
}

// A kill while the model answers must not cost the message the user sent:
// it is on disk by the time the model is asked.
TEST_F(HubHeldQueueTest, TheUsersMessageIsStoredBeforeTheModelIsAsked) {
  std::vector<std::string> stored;
  server_.Handle("/v1/chat/completions", [&](const base::testing::RecordedRequest&) {
    auto store = hub_->MainTranscript();
    if (store.has_value()) {
      auto messages = (*store)->Load(hub_->GetCurrentSessionID());
      if (messages.has_value())
        for (const auto& m : *messages) stored.push_back(m.role + ": " + m.content);
    }
    return Answer("noted");
  });
  ASSERT_THAT(hub_->SendMessageIn("", "keep this").error, IsOk());
  EXPECT_THAT(stored, ::testing::ElementsAre("user: keep this"));
}

// A stop that comes while the send is still making its agent ends the run as
// soon as it is under way: the message is kept, no failure row is added and
// the page is told the run completed.
TEST_F(HubTest, AStopBeforeTheRunBeginsStopsIt) {
  server_.On("/v1/chat/completions",
             Reply::EventStream().Data(DeltaEvent(R"({"content":"never"})")).Stall());
  CreationGate gate;
  HoldCreation(gate);
  auto run =
      std::async(std::launch::async, [&] { return hub_->SendMessageIn("sess_s", "stop me"); });
  while (gate.calls.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(hub_->AbortSession("sess_s"));
  gate.release.set_value();
  ASSERT_EQ(run.wait_for(120s), std::future_status::ready) << "the stalled answer goes on";
  EXPECT_THAT(run.get().error, IsOk());
  EXPECT_THAT(Names("agent:stream:error"), ::testing::IsEmpty());
  EXPECT_THAT(Names("agent:stream:complete"), ::testing::SizeIs(1));
  auto rows = Store().LoadWithSeqs("sess_s");
  ASSERT_THAT(rows, IsOk());
  ASSERT_FALSE(rows->messages.empty());
  EXPECT_EQ(rows->messages.front().content, "stop me");
  for (const auto& m : rows->messages) EXPECT_THAT(m.content, Not(HasSubstr("任务终止")));
  EXPECT_FALSE(hub_->AbortSession("sess_s")) << "nothing left to stop";
}

// The page may send as soon as it is told a run ended, while the run still
// finishes its last steps: the send waits for them instead of being refused.
TEST_F(HubTest, ASendRightAfterTheEndIsAnnouncedRuns) {
  server_.On("/v1/chat/completions", std::vector<Reply>{Answer("one"), Answer("two")});
  std::atomic<bool> started{false};
  std::future<SendResult> second;
  emitter_->OnEmit([&](const testing::RecordedEvent& e) {
    if (e.name != "agent:stream:complete" || started.exchange(true)) return;
    second = std::async(std::launch::async, [&] { return hub_->SendMessageIn("sess_q", "again"); });
  });
  ASSERT_THAT(hub_->SendMessageIn("sess_q", "first").error, IsOk());
  ASSERT_TRUE(second.valid());
  SendResult next = second.get();
  emitter_->OnEmit(nullptr);
  ASSERT_THAT(next.error, IsOk());
  auto rows = Store().LoadWithSeqs("sess_q");
  ASSERT_THAT(rows, IsOk());
  std::vector<std::string> contents;
  for (const auto& m : rows->messages) contents.push_back(m.content);
  EXPECT_THAT(contents, ElementsAre("first", "one", "again", "two"));
}

TEST_F(HubTest, AProviderChangeReachesAnIdleAgentAtItsNextSend) {
  base::testing::TestServer other;
  other.On("/v1/chat/completions", Answer("from other"));
  server_.On("/v1/chat/completions", Answer("from first"));
  ASSERT_THAT(hub_->SendMessageIn("sess_p", "one").error, IsOk());
  WriteSettings(other.Url("/v1"));
  hub_->RaiseProviderGen();
  EXPECT_EQ(other.request_count(), 0u);
  ASSERT_THAT(hub_->SendMessageIn("sess_p", "two").error, IsOk());
  EXPECT_EQ(other.request_count(), 1u);
  EXPECT_EQ(hub_->GetConversation().back().content, "from other");
}

TEST_F(HubTest, AnUnloadableHistoryStillPersistsLaterMessages) {
  {
    auto& store = Store();
    ASSERT_THAT(store.Create(store.NewSession("t")), IsOk());
  }
  // A row whose tool calls are not JSON breaks the load.
  auto list = Store().List();
  std::string session = list.sessions.empty() ? "sess_x" : list.sessions[0].id;
  server_.On("/v1/chat/completions", Answer("fine"));
  ASSERT_THAT(hub_->SendMessageIn(session, "hello").error, IsOk());
  auto rows = Store().LoadWithSeqs(session);
  ASSERT_THAT(rows, IsOk());
  EXPECT_EQ(rows->messages.size(), 2u);
}

TEST_F(HubTest, QuestionIdsAndAnswers) {
  base::Context ctx = base::Context::Background();
  emitter_->OnEmit([this](const testing::RecordedEvent& e) {
    if (e.name != "agent:ask:question") return;
    // Answered from inside the emitter: the entry is registered already.
    std::string id = e.payload.AsObject().Find("id")->AsString();
    EXPECT_THAT(hub_->AnswerQuestion(id, "yes"), IsOk());
  });
  auto first = hub_->AskFollowupQuestionWithContext(ctx, "S", "Ready?", false, {"yes", "no"});
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(*first, "yes");
  auto second = hub_->AskFollowupQuestionWithContext(ctx, "", "Again?", true, {});
  ASSERT_THAT(second, IsOk());
  auto events = emitter_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[0].Json(),
      R"({"id":"S:q1","sessionId":"S","text":"Ready?","options":["yes","no"],"allow_multiple":false})");
  EXPECT_EQ(events[1].Json(),
            R"({"id":"q2","sessionId":"","text":"Again?","options":null,"allow_multiple":true})");
  EXPECT_EQ(hub_->AnswerQuestion("q99", "x").error().message(), "question q99 not found");
}

TEST_F(HubTest, AStoppedRunEndsTheWaitingQuestion) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto asked = std::async(std::launch::async, [&, c = ctx] {
    return hub_->AskFollowupQuestionWithContext(c, "S", "Wait?", false, {});
  });
  ASSERT_TRUE(emitter_->WaitFor("agent:ask:question"));
  std::string id = emitter_->events()[0].payload.AsObject().Find("id")->AsString();
  cancel();
  auto r = asked.get();
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message(), "question timed out");
  EXPECT_EQ(hub_->AnswerQuestion(id, "late").error().message(),
            fmt::format("question {} not found", id));
}

TEST_F(HubTest, QuestionBankLookups) {
  EXPECT_EQ(hub_->GetQuestion(0).error().message(), "invalid question id");
  EXPECT_EQ(hub_->GetQuestionDoc(-1).error().message(), "invalid question id");
  EXPECT_EQ(bank_->calls.load(), 0) << "nothing was sent";
  hub_->SetBackendCredentials("https://platform.test", "tok");
  auto q = hub_->GetQuestion(7);
  ASSERT_THAT(q, IsOk());
  EXPECT_THAT(*q, HasSubstr("\"token\": \"tok\""));
}

TEST(ClipFollowupQuote, CountsCodePoints) {
  std::string zh6000;
  for (int i = 0; i < 6000; ++i) zh6000 += "字";
  EXPECT_EQ(ClipFollowupQuote("  " + zh6000 + "\n"), zh6000);
  EXPECT_EQ(ClipFollowupQuote(zh6000 + "多"), zh6000 + " \u2026");
  std::string spaced = std::string(5999, 'a') + " b";
  EXPECT_EQ(ClipFollowupQuote(spaced), std::string(5999, 'a') + " \u2026");
}

TEST(SanitizeName, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c :
       std::vector<Case>{{"a.txt", "a.txt"},
                         {"..\\..\\x?.txt", "x.txt"},
                         {"dir/[b]:<c>*|\".md", "bc.md"},
                         {"  ", "attachment"},
                         {"..", "attachment"},
                         {"?*", "attachment"},
                         // Names Windows would not store as given.
                         {"con.txt", "con_.txt"},
                         {"NUL", "NUL_"},
                         {"aux.tar.gz", "aux_.tar.gz"},
                         {"Com1.pdf", "Com1_.pdf"},
                         {"lpt9", "lpt9_"},
                         {"PRN .md", "PRN _.md"},
                         {"com\u00b2.txt", "com\u00b2_.txt"},
                         {"conout$.log", "conout$_.log"},
                         {"con:.txt", "con_.txt"},
                         {"nul.", "nul_"},
                         {"com10.txt", "com10.txt"},
                         {"lpt.txt", "lpt.txt"},
                         {"icon.txt", "icon.txt"},
                         {"a.con", "a.con"},
                         {"notes. . ", "notes"},
                         {"...", "attachment"},
                         {"a\tb\x01\x7f.txt", "ab.txt"},
                         {"\x1f", "attachment"},
                         {".env", ".env"},
                         {"\u7269\u7406\u4f5c\u4e1a.pdf", "\u7269\u7406\u4f5c\u4e1a.pdf"}}) {
    EXPECT_EQ(SanitizeName(c.in), c.want) << c.in;
  }
}

class StagingTest : public HubTest {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_.path() / "src";
    fs::create_directories(p);
    std::ofstream(p / base::fs::PathFromUtf8(name), std::ios::binary) << bytes;
    return p / base::fs::PathFromUtf8(name);
  }
  static std::string Png(size_t size) {
    std::string s = "\x89PNG\r\n\x1a\n";
    s.resize(size, '\0');
    return s;
  }
};

TEST_F(StagingTest, ComposesMarkersAndInlinesSmallText) {
  auto img = Write("p.png", Png(100));
  auto text = Write("a.txt", "hello");
  auto staged = hub_->StageAttachments({{.name = "", .path = img.string()},
                                        {.name = "a.txt", .path = text.string()},
                                        {.name = "a.txt", .path = text.string()}});
  ASSERT_THAT(staged, IsOk());
  ASSERT_EQ(staged->size(), 3u);
  EXPECT_EQ((*staged)[0].kind, "image");
  EXPECT_EQ((*staged)[1].name, "a.txt");
  EXPECT_EQ((*staged)[2].name, "3-a.txt");
  EXPECT_EQ((*staged)[1].inline_text, "hello");
  EXPECT_EQ(ComposeUserContent("look", {(*staged)[0]}),
            "look\n\n[image: " + (*staged)[0].path + "]");
  EXPECT_EQ(ComposeUserContent("", {(*staged)[1]}),
            "\n\n[file: " + (*staged)[1].path + "]\n[inline: begin]\nhello\n[inline: end]");
#ifndef _WIN32
  // Windows has no permission bits; the data folder's access list covers the file.
  EXPECT_EQ(fs::status((*staged)[1].path).permissions() & fs::perms::all, fs::perms(0600));
#endif
}

// Names Windows takes for devices or trims, and names beyond ASCII, staged in
// one batch: each lands in a file of its own under the name the marker gives.
TEST_F(StagingTest, StoresEveryNameUnderTheNameItReports) {
  const std::string chinese = "\u7269\u7406\u4f5c\u4e1a.txt";
  const fs::path source = Write(chinese, "from a file");
  auto text = [](const char* bytes) {
    return "data:text/plain;base64," + base::text::EncodeBase64(bytes);
  };
  auto staged = hub_->StageAttachments({{.name = "con.txt", .data = text("c")},
                                        {.name = "NUL", .data = text("n")},
                                        {.name = "notes. ", .data = text("d")},
                                        {.path = base::fs::Utf8FromPath(source)}});
  ASSERT_THAT(staged, IsOk());
  ASSERT_EQ(staged->size(), 4u);
  struct Want {
    std::string name;
    std::string bytes;
  };
  const std::vector<Want> want = {
      {"con_.txt", "c"}, {"NUL_", "n"}, {"notes", "d"}, {chinese, "from a file"}};
  std::set<std::string> listed;
  for (const auto& entry :
       fs::directory_iterator(base::fs::PathFromUtf8((*staged)[0].path).parent_path()))
    listed.insert(base::fs::Utf8FromPath(entry.path().filename()));
  for (size_t i = 0; i < want.size(); ++i) {
    const StagedAttachment& a = (*staged)[i];
    EXPECT_EQ(a.name, want[i].name);
    EXPECT_EQ(base::fs::Utf8FromPath(base::fs::PathFromUtf8(a.path).filename()), want[i].name);
    EXPECT_EQ(a.inline_text, want[i].bytes) << a.name;
    std::ifstream in(base::fs::PathFromUtf8(a.path), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), want[i].bytes) << a.name;
    EXPECT_TRUE(listed.contains(want[i].name)) << a.name;
  }
  EXPECT_EQ(listed.size(), want.size());
}

TEST_F(StagingTest, LimitsAndBadInputs) {
  auto at_cap = Write("t1.txt", std::string(102400, 'a'));
  auto over = Write("t2.txt", std::string(102401, 'a'));
  auto pdf = Write("d.pdf", "%PDF-1.4\n" + std::string(100, 'x'));
  auto staged = hub_->StageAttachments(
      {{.path = at_cap.string()}, {.path = over.string()}, {.path = pdf.string()}});
  ASSERT_THAT(staged, IsOk());
  EXPECT_EQ((*staged)[0].inline_text.size(), 102400u);
  EXPECT_TRUE((*staged)[1].inline_text.empty());
  EXPECT_EQ((*staged)[2].kind, "file");
  EXPECT_TRUE((*staged)[2].inline_text.empty());

  EXPECT_THAT(
      hub_->StageAttachments({{.name = "i", .path = Write("i.png", Png(10485760)).string()}}),
      IsOk());
  auto big = hub_->SendMessageWithAttachmentsIn(
      "", "x", {{.name = "big.png", .path = Write("big.png", Png(10485761)).string()}});
  ASSERT_THAT(big.error, Not(IsOk()));
  EXPECT_EQ(big.error.error().message(), "image \"big.png\" exceeds the 10MB staging cap");
  EXPECT_EQ(hub_->GetCurrentSessionID(), "") << "no session was started";

  struct Case {
    AttachmentInput in;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {{.name = "n"}, "attachment \"n\" has neither a path nor data"},
           {{.name = "n", .data = "data:text/plain;base64"},
            "attachment \"n\": malformed data URI"},
           {{.name = "n", .data = "data:,%%%"}, "attachment \"n\": decode base64"},
           {{.name = "n", .path = (dir_.path() / "missing").string()}, "read attachment \"n\""}}) {
    auto r = hub_->StageAttachments({c.in});
    ASSERT_THAT(r, Not(IsOk()));
    EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.want));
  }
  auto data =
      hub_->StageAttachments({{.name = "d.txt", .data = "data:text/plain;base64,aGkg\nYQ=="}});
  ASSERT_THAT(data, IsOk());
  EXPECT_EQ((*data)[0].inline_text, "hi a");
}

TEST_F(StagingTest, BlankTextTitlesTheSessionByItsFile) {
  server_.On("/v1/chat/completions", Answer("seen"));
  auto r = hub_->SendMessageWithAttachmentsIn(
      "", "  ", {{.name = "notes.txt", .data = "data:text/plain;base64,aGk="}});
  ASSERT_THAT(r.error, IsOk());
  auto meta = Store().LoadMeta(hub_->GetCurrentSessionID());
  ASSERT_THAT(meta, IsOk());
  EXPECT_EQ(meta->title, "notes.txt");
}

TEST_F(StagingTest, PreviewStaysInsideTheAttachmentsFolder) {
  auto staged = hub_->StageAttachments(
      {{.name = "p.png", .data = "data:," + base::text::EncodeBase64(Png(20))}});
  ASSERT_THAT(staged, IsOk());
  auto ok = hub_->GetAttachmentPreview((*staged)[0].path);
  ASSERT_THAT(ok, IsOk());
  EXPECT_THAT(*ok, ::testing::StartsWith("data:image/png;base64,"));

  fs::create_directories(dir_.path() / "attachments2");
  std::ofstream(dir_.path() / "attachments2" / "x") << "x";
  std::ofstream(dir_.path() / "secret") << "secret";
  std::vector<fs::path> outside = {dir_.path() / "secret", dir_.path() / "attachments2" / "x",
                                   dir_.path() / "attachments" / ".." / "secret"};
#ifndef _WIN32
  // Windows links need a privilege a user rarely holds.
  fs::create_symlink(dir_.path() / "secret", dir_.path() / "attachments" / "link");
  outside.push_back(dir_.path() / "attachments" / "link");
#endif
  for (const fs::path& p : outside) {
    auto r = hub_->GetAttachmentPreview(p.string());
    ASSERT_THAT(r, Not(IsOk())) << p;
    EXPECT_EQ(r.error().message(), "preview path is outside the attachments dir") << p;
  }
  std::ofstream(dir_.path() / "attachments" / "empty");
  EXPECT_EQ(hub_->GetAttachmentPreview((dir_.path() / "attachments" / "empty").string())
                .error()
                .message(),
            "attachment is empty");
}

TEST_F(HubTest, HistoryItemsAndDetailsAsJson) {
  ChatHistoryService history(hub_.get());
  auto created = history.CreateSession("Fresh");
  ASSERT_THAT(created, IsOk());
  EXPECT_THAT(created->created_at,
              base::testing::MatchesFullRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));
  EXPECT_TRUE(history.ListSessions()->empty()) << "no message yet";
  HistoryItem item{"sess_1", "T", "2026-12-14 19:05", "2026-12-14 19:06"};
  EXPECT_EQ(
      base::json::Write(ToJson(item)),
      R"({"id":"sess_1","title":"T","created_at":"2026-12-14 19:05","updated_at":"2026-12-14 19:06"})");
  SessionDetail detail{.id = "s",
                       .title = "t",
                       .created_at = "a",
                       .updated_at = "b",
                       .messages = {},
                       .total_count = 3,
                       .earliest_seq = 1,
                       .has_more = true};
  EXPECT_EQ(
      base::json::Write(ToJson(detail)),
      R"({"id":"s","title":"t","created_at":"a","updated_at":"b","messages":[],"total_count":3,"earliest_seq":1,"has_more":true})");

  server_.On("/v1/chat/completions", Answer("hi there"));
  ASSERT_THAT(hub_->SendMessageIn(created->id, "hello").error, IsOk());
  Store();
  auto loaded = history.LoadSession(created->id, 0, 0);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(loaded->messages.size(), 2u);
  EXPECT_EQ(history.ListSessions()->size(), 1u);
}

TEST_F(HubTest, DispatcherCarriesPageCalls) {
  Dispatcher d;
  RegisterAgentService(d, *hub_);
  ChatHistoryService history(hub_.get());
  RegisterChatHistoryService(d, history);
  EXPECT_EQ(*d.Dispatch("AgentService", "GetCurrentSessionID", "[]"), R"("")");
  EXPECT_EQ(*d.Dispatch("AgentService", "AbortSession", R"([""])"), "false");
  EXPECT_EQ(*d.Dispatch("ChatHistoryService", "GetAvailableTags", ""), R"(["chat","history"])");
  EXPECT_EQ(d.Dispatch("AgentService", "GetQuestion", "[0]").error().message(),
            "invalid question id");
  EXPECT_EQ(*d.Dispatch("AgentService", "GetContextUsage", "[]"),
            R"({"usedTokens":0,"maxTokens":128000,"actual":false})");
  EXPECT_THAT(d.Dispatch("AgentService", "SetApp", "[null]"), Not(IsOk())) << "host side";
  EXPECT_THAT(d.Dispatch("AgentService", "AbortSession", "[]"), Not(IsOk()));
  EXPECT_THAT(d.Dispatch("AgentService", "AbortSession", "{}"), Not(IsOk()));
  server_.On("/v1/chat/completions", Answer("dispatched"));
  auto reply = d.Dispatch("AgentService", "SendMessageIn", R"(["", "hi"])");
  ASSERT_THAT(reply, IsOk());
  EXPECT_THAT(*reply, HasSubstr("dispatched"));
}

// Every conversation opened keeps its agent for the life of the process, so
// what an idle one holds adds up over weeks in the tray: against a gateway
// that keeps its connections open, fifty more conversations (each with a
// turn, a memory extraction and a title) leave descriptors and threads where
// they were.
TEST_F(HubTest, IdleConversationsHoldNoConnectionsOrThreads) {
  auto gateway = std::make_unique<base::testing::TestServer>(
      base::testing::TestServerOptions{.keep_alive = true});
  gateway->Handle("/v1/chat/completions", [](const base::testing::RecordedRequest& r) {
    if (r.body.find("\"stream\":true") != std::string::npos) return Answer("ok", 10, 2);
    return Reply::Json(
        R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{\"facts\":[]}"},)"
        R"("finish_reason":"stop"}]})");
  });
  WriteSettings(gateway->Url("/v1"));
  auto memory_engine = memory::NewEngineAt(dir_.path() / "memory");
  ASSERT_THAT(memory_engine, IsOk());
  hub_->SetMemoryEngine(*memory_engine);
  auto converse = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_THAT(hub_->SendMessageIn("", fmt::format("question {}", i)).error, IsOk());
    }
  };
  // The first conversations start what the process shares (stores, pools).
  converse(5);
  const size_t threads = base::testing::Threads();
  const size_t fds = base::testing::OpenDescriptors();

  converse(50);
  // A memory worker may still be at its last exchange, and a connection of
  // the shared pool may come or go; fifty of either is a leak. The bound of
  // the wait only guards a hang.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (base::testing::Threads() > threads + 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(base::testing::Threads(), threads + 2);
  EXPECT_LE(base::testing::OpenDescriptors(), fds + 8);
  hub_.reset();
  gateway.reset();
  (void)(*memory_engine)->Close();
}

TEST_F(HubTest, CloseAllAgentsReturnsWithinItsBound) {
  // The memory worker's extraction request hangs on a stalled server; the
  // close returns after its bound and the worker drains in the background.
  auto stalled = std::make_unique<base::testing::TestServer>();
  stalled->Handle("/v1/chat/completions", [](const base::testing::RecordedRequest& r) {
    if (r.body.find("\"stream\":true") != std::string::npos) return Answer("ok");
    return Reply().WithholdHeaders();
  });
  WriteSettings(stalled->Url("/v1"));
  auto memory_engine = memory::NewEngineAt(dir_.path() / "memory");
  ASSERT_THAT(memory_engine, IsOk());
  hub_->SetMemoryEngine(*memory_engine);
  ASSERT_THAT(hub_->SendMessageIn("sess_c", "I study at Riverside High.").error, IsOk());
  ASSERT_TRUE(stalled->WaitForRequests(2, 10s)) << "the extraction request is out";
  auto start = std::chrono::steady_clock::now();
  hub_->CloseAllAgents();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the request hangs forever
  EXPECT_EQ(hub_->AgentFor("sess_c"), nullptr);
  stalled.reset();  // the hanging request fails; the drain ends
  hub_.reset();
  (void)(*memory_engine)->Close();  // the folder goes next
}

}  // namespace
}  // namespace desktop::services

namespace desktop::services {
namespace {

// Anchoring and viewed markers on a real "history.db": a stored session of
// four rows whose agent is loaded from it.
class StoreEffectsTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    auto& store = Store();
    auto meta = store.NewSession("t");
    session_ = meta.id;
    ASSERT_THAT(store.Create(meta), IsOk());
    std::vector<engine::types::Message> rows = {
        {.role = "user", .content = "u1\n[image: /tmp/x.png]"},
        {.role = "assistant", .content = "a1"},
        {.role = "user", .content = "u2"},
        {.role = "assistant", .content = "a2"}};
    ASSERT_THAT(store.Push(session_, rows), IsOk());
    Store();
    auto a = hub_->EnsureAgent(session_);
    ASSERT_THAT(a, IsOk());
    agent_ = *a;
  }

  int64_t IndexOf(const std::vector<types::Message>& snapshot, const std::string& content) {
    for (size_t i = 0; i < snapshot.size(); ++i)
      if (snapshot[i].content == content) return static_cast<int64_t>(i);
    ADD_FAILURE() << content;
    return -1;
  }

  // Runs a compaction through a run's callback; the stored record after it.
  std::optional<engine::transcript::Compaction> Apply(const std::string& kept_from,
                                                      int64_t pre_len) {
    EmitCallback callback(hub_.get(), session_, agent_, false);
    callback.OnCompactionStart("token budget");
    auto snapshot = agent_->AnchorSnapshot();
    engine::compact::Result result{
        .summary = "summary",
        .summary_role = "user",
        .kept_from_index = IndexOf(snapshot, kept_from),
        .kept_prefix_indices = {},
        .anchorable = true,
        .pre_len = pre_len == -1 ? static_cast<int64_t>(snapshot.size()) : pre_len};
    callback.OnCompactionApplied(result);
    auto loaded = Store().LoadCompaction(session_);
    EXPECT_THAT(loaded, IsOk());
    return *loaded;
  }

  std::string session_;
  std::shared_ptr<agent::BaseAgent> agent_;
};

TEST_F(StoreEffectsTest, AnchoringRules) {
  EXPECT_FALSE(Apply("a1", -1).has_value()) << "a tail at seq 1 is refused";
  EXPECT_FALSE(Apply("u2", 999).has_value()) << "a length mismatch is refused";
  auto saved = Apply("u2", 0);
  ASSERT_TRUE(saved.has_value()) << "length 0 is not compared";
  EXPECT_EQ(saved->kept_after_seq, 1);
  EXPECT_EQ(saved->summary, "summary");

  engine::transcript::Compaction ahead{
      .session_id = session_, .summary = "later", .summary_role = "user", .kept_after_seq = 2};
  ASSERT_THAT(Store().SaveCompaction(ahead), IsOk());
  auto kept = Apply("u2", -1);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->summary, "later") << "a stored anchor ahead is kept";
}

TEST_F(StoreEffectsTest, ViewedMarkersReachTheStoredRow) {
  StubDelivered(*hub_, agent_.get(), session_);
  auto rows = Store().LoadWithSeqs(session_);
  ASSERT_THAT(rows, IsOk());
  EXPECT_EQ(rows->messages[0].content, "u1\n[image: /tmp/x.png | viewed]") << "found by ResolveSeq";
  EXPECT_EQ(agent_->ViewSnapshot()[0].db_seq, rows->seqs[0]);

  // A row known by its sequence number is updated there, whatever its text.
  auto& store = Store();
  ASSERT_THAT(store.Push(session_, {{.role = "user", .content = "u3\n[image: /tmp/y.png]"}}),
              IsOk());
  Store();
  std::vector<types::Message> view = agent_->ViewSnapshot();
  view.push_back({.role = "user", .content = "different\n[image: /tmp/y.png]", .db_seq = 4});
  agent_->SetSessionView(view);
  StubDelivered(*hub_, agent_.get(), session_);
  rows = Store().LoadWithSeqs(session_);
  EXPECT_EQ(rows->messages.back().content, "different\n[image: /tmp/y.png | viewed]");
}

}  // namespace
}  // namespace desktop::services

namespace desktop::services {
namespace {

// A slow creation (here: a provider factory that waits) holds up no other
// session, and callers for the same session share its one result.
TEST_F(HubTest, CreationRunsOutsideTheTableLock) {
  CreationGate gate;
  HoldCreation(gate);
  auto first = std::async(std::launch::async, [&] { return hub_->EnsureAgent("sess_b"); });
  while (gate.calls.load() == 0) std::this_thread::sleep_for(1ms);
  auto second = std::async(std::launch::async, [&] { return hub_->EnsureAgent("sess_b"); });
  EXPECT_FALSE(hub_->AbortSession("sess_a"));
  EXPECT_THAT(hub_->RunningSessionIDs(), ::testing::IsEmpty());
  EXPECT_EQ(hub_->AgentFor("sess_b"), nullptr) << "not there until made";
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "waits for the same creation";
  gate.release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(gate.calls.load(), 1);
}

TEST_F(HubTest, AFailedCreationIsSharedAndNotKept) {
  hub_->SetProviderFactory([](std::shared_ptr<agent::ImageGrants>) -> base::Result<ProviderBundle> {
    return base::Fail("config: no provider");
  });
  EXPECT_EQ(hub_->EnsureAgent("sess_f").error().message(), "config: no provider");
  hub_->SetProviderFactory(MakeProviderBundleFactory(bundle_options_));
  EXPECT_THAT(hub_->EnsureAgent("sess_f"), IsOk()) << "the next call tries again";
}

}  // namespace
}  // namespace desktop::services

namespace desktop::services {
namespace {

TEST_F(HubTest, AnUnopenableStoreLeavesSendsRunning) {
  fs::create_directories(dir_.path() / "history.db");  // a folder where the file should be
  server_.On("/v1/chat/completions", Answer("still here", 10, 1));
  SendResult r = hub_->SendMessageIn("", "hi");
  ASSERT_THAT(r.error, IsOk());
  EXPECT_THAT(hub_->GetCurrentSessionID(), ::testing::StartsWith("sess_"));
  EXPECT_EQ(r.messages.back().content, "still here");
  EXPECT_EQ(r.messages.back().usage_input, 10) << "usage is still stamped in memory";
  ChatHistoryService history(hub_.get());
  EXPECT_THAT(history.ListSessions(), Not(IsOk()));
  EXPECT_EQ(hub_->GetContextUsage(), (ContextUsage{0, 64000, false}));
}

}  // namespace
}  // namespace desktop::services

namespace desktop::services {
namespace {

TEST_F(HubTest, NewTaskAndContinueSession) {
  server_.On("/v1/chat/completions", Answer("ok"));
  ASSERT_THAT(hub_->SendMessageIn("", "first session").error, IsOk());
  std::string first = hub_->GetCurrentSessionID();
  emitter_->Clear();
  ASSERT_THAT(hub_->NewTask("Chapter 3 drill"), IsOk());
  EXPECT_EQ(hub_->GetCurrentSessionID(), "");
  ASSERT_EQ(emitter_->events().size(), 1u);
  EXPECT_EQ(emitter_->events()[0].Json(),
            R"({"sessionId":"","usedTokens":0,"maxTokens":128000,"actual":false})");
  ASSERT_THAT(hub_->SendMessageIn("", "second").error, IsOk());
  std::string second = hub_->GetCurrentSessionID();
  EXPECT_NE(second, first);
  EXPECT_EQ(hub_->AgentFor(second)->Title(), "Chapter 3 drill") << "the pending title is used";
  emitter_->Clear();
  ASSERT_THAT(hub_->ContinueSession(first), IsOk());
  EXPECT_EQ(hub_->GetCurrentSessionID(), first);
  EXPECT_EQ(hub_->AgentFor(first)->Title(), "first session");
  EXPECT_EQ(emitter_->names(), std::vector<std::string>{"agent:context"});
  EXPECT_EQ(hub_->GetConversation().size(), 2u);
}

}  // namespace
}  // namespace desktop::services
