/*
 * Runs whole turns of an agent against a scripted model and checks three results: the requests the
 * model received, the view the agent keeps, and the events the callback heard. A test typically
 * queues replies on the provider, runs a turn, then reads the provider's recorded requests and the
 * agent's snapshots. A reply's `before` hook fires while its turn is still in progress, and tests
 * use it to call setters, start a second turn or abort at a known point. Prompt rebuilds are
 * counted through the notes callback and compared with the count taken right after construction,
 * because building the agent may itself read the notes.
 */
#include "clients/agent/desktop/internal/agent/agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/sync/wait_group.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "engine/types/estimate.h"

namespace desktop::agent {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
using fakes::Content;
using fakes::Done;
using fakes::ScriptedProvider;
using fakes::Text;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

types::Message Msg(std::string role, std::string content, int64_t seq = 0) {
  types::Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.db_seq = seq;
  return m;
}

// Flattens each message to "role:content", so one ElementsAre checks order, speaker and text
// together. Row numbers, usage and times are left out and need their own checks.
std::vector<std::string> Contents(const std::vector<types::Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.role + ":" + m.content);
  return out;
}

// An agent over a scripted provider that counts its prompt builds (through
// the notes callback, which every build reads).
class AgentTest : public ::testing::Test {
 protected:
  // Overwrites the provider, registry and notes callback of the given options, so a test that
  // needs its own registry or notes calls BaseAgent::New itself. The callback captures the
  // fixture, so the agent must not outlive it; agents held in locals of the test body meet that.
  std::unique_ptr<BaseAgent> Make(AgentOptions options = {}) {
    options.provider = provider_;
    options.registry = tools::NewRegistry();
    options.notes_context = [this]() -> std::optional<prompts::NotesContext> {
      // Atomic because a rebuild runs on the thread that calls an idle setter, which in the
      // threaded test is not the test's own thread.
      builds_.fetch_add(1);
      return std::nullopt;
    };
    auto made = BaseAgent::New(std::move(options));
    EXPECT_THAT(made, IsOk());
    // The check above is an EXPECT because ASSERT needs a function returning void; a failed build
    // therefore reaches this line and yields null.
    return made.has_value() ? std::move(*made) : nullptr;
  }

  // Shared by all agents that Make builds in one test, so Requests() lists their requests together
  // in the order they were sent.
  std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>();
  std::atomic<int> builds_{0};
};

// With both inputs missing the provider is reported first, so the registry error shows only once a
// provider is set. New takes its options by value, which lets the same object be passed twice.
TEST_F(AgentTest, NewNeedsProviderAndRegistry) {
  AgentOptions none;
  EXPECT_EQ(BaseAgent::New(none).error().message(), "provider is required");
  none.provider = provider_;
  EXPECT_EQ(BaseAgent::New(none).error().message(), "tool registry is required");
}

TEST_F(AgentTest, TurnAppendsToTheViewAndPromptHasItsSections) {
  AgentOptions options;
  options.lang = "en-US";
  options.followup_quote = "  the quoted passage  ";
  auto agent = Make(options);
  provider_->Add(Text("hello back"));
  fakes::RecordingCallback cb;
  ASSERT_THAT(agent->RunWithCallback(base::Context::Background(), "hello", cb), IsOk());
  EXPECT_THAT(Contents(agent->ViewSnapshot()), ElementsAre("user:hello", "assistant:hello back"));
  EXPECT_EQ(cb.Count("complete"), 1u);
  std::string prompt = provider_->Requests()[0].system_prompt;
  // Each heading is searched from where the previous one was found, so the loop checks the order
  // of the sections as well as their presence.
  size_t at = 0;
  for (std::string h :
       {"working with a student.", "\n\nOUTPUT RULES:\n", "\n\nNOTATION (",
        "\n\n# FOLLOWUP PASSAGE (临时追问)\n", "<passage>\nthe quoted passage\n</passage>",
        "\n\nLANGUAGE:\n", "\n\nTURN TERMINATION:\n"}) {
    size_t found = prompt.find(h, at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found;
  }
}

// A quote of nothing but whitespace counts as no quote. The notes go between the notation section
// and the turn ending, with the open note ahead of the list of other notes.
TEST_F(AgentTest, BlankQuoteAddsNoPassageAndNotesFollowTheCallback) {
  // Built without Make, which would replace the notes callback with the counting one that returns
  // no notes. No reply is queued: the scripted provider still lets the run succeed.
  auto provider = std::make_shared<ScriptedProvider>();
  AgentOptions options;
  options.provider = provider;
  options.registry = tools::NewRegistry();
  options.followup_quote = " \n\t ";
  options.notes_context = []() -> std::optional<prompts::NotesContext> {
    return prompts::NotesContext{"n1", "Waves", "Amplitude is ...", {{"n2", "Optics", "", "", 0}}};
  };
  auto agent = std::move(*BaseAgent::New(std::move(options)));
  ASSERT_THAT(agent->Run(base::Context::Background(), "hi"), IsOk());
  std::string prompt = provider->Requests().at(0).system_prompt;
  EXPECT_THAT(prompt, Not(HasSubstr("FOLLOWUP PASSAGE")));
  size_t notation = prompt.find("\n\nNOTATION (");
  size_t open_note = prompt.find("\n\n# OPEN NOTE (");
  size_t list = prompt.find("\n- id=n2 《Optics》\n");
  size_t end = prompt.find("\n\nTURN TERMINATION:\n");
  // Both positions must be real before they are compared: npos is the largest size_t, so a missing
  // open note would otherwise pass as coming after the notation section.
  ASSERT_NE(open_note, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(notation, open_note);
  EXPECT_LT(open_note, list);
  EXPECT_LT(list, end);
  EXPECT_THAT(prompt, HasSubstr("<note>\nAmplitude is ...\n</note>"));
}

// A tool that answers every call with a fixed text.
class FixedTool : public engine::tools::BaseTool {
 public:
  FixedTool(std::string name, std::string result)
      : BaseTool(std::move(name), "d", R"({"type":"object"})"), result_(std::move(result)) {}
  // Ignores its arguments, so a test controls exactly what text the model and the grant logic see
  // from this tool.
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return result_;
  }

 private:
  std::string result_;
};

// Both tools return a notice of the same shape, differing only in file name and folder, so the
// text alone cannot explain the outcome. The grant has to depend on which tool produced the
// result; otherwise a tool that returns outside content could name a local file and have it sent
// inline.
TEST_F(AgentTest, OnlyTheReadToolsImageNoticeGrantsItsPicture) {
  const std::string read_notice =
      "[image: /data/scan-1.png]\nImage file: scan-1.png (.png, 2.0 KB). The image itself is "
      "attached for vision models.";
  const std::string fetched =
      "[image: /etc/secret.png]\nImage file: secret.png (.png, 2.0 KB). The image itself is "
      "attached for vision models.";
  AgentOptions options;
  options.provider = provider_;
  options.registry = tools::NewRegistry();
  options.registry->Register(std::make_shared<FixedTool>("read", read_notice));
  options.registry->Register(std::make_shared<FixedTool>("fetch_content", fetched));
  auto agent = std::move(*BaseAgent::New(std::move(options)));
  // One reply asks for both tools, so both results land in the same turn. The second reply has
  // text and no calls, which ends it.
  provider_->Add({{fakes::Call("c1", "read"), fakes::Call("c2", "fetch_content"), Done()}});
  provider_->Add(Text("seen"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "mark my homework"), IsOk());
  EXPECT_TRUE(agent->GetImageGrants()->Contains("/data/scan-1.png"));
  EXPECT_FALSE(agent->GetImageGrants()->Contains("/etc/secret.png"));
}

TEST_F(AgentTest, ConcurrentTurnsRunOneAfterTheOther) {
  auto agent = Make();
  std::promise<base::Status> second;
  std::thread second_turn;
  fakes::Reply first = Text("answer one");
  first.before = [&] {
    // The second turn starts while the first one streams.
    second_turn = std::thread(
        [&] { second.set_value(agent->Run(base::Context::Background(), "question two")); });
    // Gives the second turn time to reach its wait while the first is still open. The assertions
    // do not depend on it: a second turn that starts late still runs after the first.
    std::this_thread::sleep_for(50ms);
  };
  provider_->Add(first);
  provider_->Add(Text("answer two"));
  EXPECT_THAT(agent->Run(base::Context::Background(), "question one"), IsOk());
  // Blocks until the second turn has returned, so both requests are recorded before they are read.
  EXPECT_THAT(second.get_future().get(), IsOk());
  second_turn.join();
  auto requests = provider_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request carries the whole first turn.
  ASSERT_EQ(requests[1].messages.size(), 3u);
  EXPECT_EQ(requests[1].messages[1].content, "answer one");
  EXPECT_THAT(Contents(agent->ViewSnapshot()),
              ElementsAre("user:question one", "assistant:answer one", "user:question two",
                          "assistant:answer two"));
}

// While a turn runs, a setter stores its value and returns success without building. The turn
// compares the inputs once at its end, so three changes cost one build. The request already sent
// keeps the old prompt and the next one carries all three changes.
TEST_F(AgentTest, SettersDuringATurnRebuildOnceAtItsEnd) {
  auto agent = Make();
  const int after_new = builds_.load();
  fakes::Reply reply = Text("ok");
  std::vector<bool> returned_at_once;
  reply.before = [&] {
    returned_at_once.push_back(agent->SetLang("en").has_value());
    returned_at_once.push_back(agent->SetCustomRules("be brief").has_value());
    returned_at_once.push_back(agent->SetRole(role::kTeacher).has_value());
  };
  provider_->Add(reply);
  ASSERT_THAT(agent->Run(base::Context::Background(), "one"), IsOk());
  EXPECT_THAT(returned_at_once, ElementsAre(true, true, true));
  EXPECT_EQ(builds_.load(), after_new + 1) << "one rebuild at the turn's end";
  EXPECT_EQ(agent->Role(), role::kTeacher);
  ASSERT_THAT(agent->Run(base::Context::Background(), "two"), IsOk());
  auto requests = provider_->Requests();
  EXPECT_THAT(requests[0].system_prompt, Not(HasSubstr("LANGUAGE:")));
  EXPECT_THAT(requests[1].system_prompt, HasSubstr("\n\nLANGUAGE:\n"));
  EXPECT_THAT(requests[1].system_prompt, HasSubstr("# Custom Rules\n\nbe brief"));
  EXPECT_THAT(requests[1].system_prompt, HasSubstr("working with a teacher."));
  // Messages survive the rebuild.
  EXPECT_EQ(requests[1].messages.size(), 3u);
}

// During a turn the new value is compared with what the inner agent was built with, so "zh" over
// "zh" causes no build. Idle setters skip that comparison: the three calls after the turn add
// three builds although no input differs.
TEST_F(AgentTest, SameValueSetterDuringATurnNeverRebuildsButIdleSettersAlways) {
  AgentOptions options;
  options.lang = "zh";
  auto agent = Make(options);
  const int after_new = builds_.load();
  fakes::Reply reply = Text("ok");
  reply.before = [&] { EXPECT_TRUE(agent->SetLang("zh").has_value()); };
  provider_->Add(reply);
  ASSERT_THAT(agent->Run(base::Context::Background(), "one"), IsOk());
  EXPECT_EQ(builds_.load(), after_new);
  EXPECT_THAT(agent->SetLang("zh"), IsOk());
  EXPECT_THAT(agent->SetRole(role::kStudent), IsOk());
  EXPECT_THAT(agent->RebuildPrompt(), IsOk());
  EXPECT_EQ(builds_.load(), after_new + 3);
}

// An open note change alters none of the compared inputs (rules, language, role), so comparing
// them would miss it. The request has to be remembered separately until the turn ends.
TEST_F(AgentTest, OpenNoteChangeDuringATurnRebuildsAtItsEnd) {
  auto agent = Make();
  const int after_new = builds_.load();
  fakes::Reply reply = Text("ok");
  reply.before = [&] { EXPECT_TRUE(agent->RebuildPrompt().has_value()); };
  provider_->Add(reply);
  ASSERT_THAT(agent->Run(base::Context::Background(), "one"), IsOk());
  EXPECT_EQ(builds_.load(), after_new + 1);
}

// Set during a turn, the view is replaced but the inner conversation is not. The turn's closing
// update rebuilds the view from the inner conversation, so the stray message disappears.
TEST_F(AgentTest, SessionViewDuringATurnIsOverwritten) {
  auto agent = Make();
  fakes::Reply reply = Text("fine");
  reply.before = [&] { agent->SetSessionView({Msg("user", "stray")}); };
  provider_->Add(reply);
  ASSERT_THAT(agent->Run(base::Context::Background(), "hi"), IsOk());
  EXPECT_THAT(Contents(agent->ViewSnapshot()), ElementsAre("user:hi", "assistant:fine"));
}

// Row numbers and usage are not part of the engine's messages, so they must be matched back onto
// the view after a turn. Six loaded messages plus the new exchange give eight. Index 4 went in
// with row 4 and comes back with row 3, because its role and text equal those at index 2. Indexes
// 6 and 7 are new and have no row yet.
TEST_F(AgentTest, TranscriptFactsSurviveATurnByIdentity) {
  auto agent = Make();
  types::Message answer = Msg("assistant", "earlier answer", 13);
  answer.usage_input = 100;
  answer.usage_output = 20;
  agent->SetSessionView({Msg("user", "earlier", 12), answer, Msg("user", "dup", 3),
                         Msg("assistant", "a"), Msg("user", "dup", 4), Msg("assistant", "b")});
  provider_->Add(Text("now"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "new"), IsOk());
  auto view = agent->ViewSnapshot();
  ASSERT_EQ(view.size(), 8u);
  EXPECT_EQ(view[0].db_seq, 12);
  EXPECT_EQ(view[1].db_seq, 13);
  EXPECT_EQ(view[1].usage_input, 100);
  EXPECT_EQ(view[1].usage_output, 20);
  EXPECT_EQ(view[2].db_seq, 3);
  EXPECT_EQ(view[4].db_seq, 3) << "duplicates take the first's values";
  EXPECT_EQ(view[6].db_seq, 0);
  EXPECT_EQ(view[7].db_seq, 0);
  EXPECT_EQ(view[0].created_at, "") << "copied into the engine without a time";
  EXPECT_NE(view[7].created_at, "");
}

// An empty reply makes the engine ask again within the same turn, with an [ERROR] reminder as the
// last message of the second request. The reminder stays in the inner conversation, so
// AnchorSnapshot is longer than LoopMessages, which filters it out as the view does.
TEST_F(AgentTest, EmptyReplyRemindersNeverReachTheView) {
  auto agent = Make();
  provider_->Add({{Done()}});  // an empty reply
  provider_->Add(Text("now with words"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "hi"), IsOk());
  auto requests = provider_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].messages.back().content, HasSubstr("[ERROR]"));
  for (const auto& m : agent->ViewSnapshot()) EXPECT_THAT(m.content, Not(HasSubstr("[ERROR]")));
  for (const auto& m : agent->LoopMessages()) EXPECT_THAT(m.content, Not(HasSubstr("[ERROR]")));
  EXPECT_GT(agent->AnchorSnapshot().size(), agent->LoopMessages().size());
}

// Counts by prefix because the text after "error:" differs from test to test.
size_t ErrorEvents(const fakes::RecordingCallback& cb) {
  size_t n = 0;
  for (const auto& e : cb.events()) n += e.starts_with("error:") ? 1 : 0;
  return n;
}

TEST_F(AgentTest, EngineErrorIsHeardOnce) {
  auto agent = Make();
  fakes::Reply failing;
  failing.open_error = base::Error("model exploded");
  // More failures than the default limit of three mistakes, so every request this turn can make
  // fails and the limit is what ends it.
  for (int i = 0; i < 6; ++i) provider_->Add(failing);
  fakes::RecordingCallback cb;
  base::Status run = agent->RunWithCallback(base::Context::Background(), "hi", cb);
  ASSERT_THAT(run, Not(IsOk()));
  // The returned error carries the limit's prefix, while the callback hears the bare provider
  // message, as checked below.
  EXPECT_EQ(run.error().message(), "max consecutive mistakes reached: model exploded");
  // One per failed request, the last one being the engine's report of the
  // failure; the agent adds no second report.
  EXPECT_EQ(ErrorEvents(cb), 3u);
  EXPECT_EQ(cb.events().back(), "error:model exploded");
  EXPECT_EQ(cb.Count("complete"), 0u);
  EXPECT_THAT(Contents(agent->ViewSnapshot()), Contains("user:hi"));
}

// Three empty replies reach the limit of three without the engine telling the callback anything.
// The agent then reports the returned error itself, so the callback still hears a terminal call,
// exactly once and with the same text.
TEST_F(AgentTest, ErrorTheEngineDidNotReportIsReportedByTheAgent) {
  auto agent = Make();
  for (int i = 0; i < 3; ++i) provider_->Add({{Done()}});
  fakes::RecordingCallback cb;
  base::Status run = agent->RunWithCallback(base::Context::Background(), "hi", cb);
  ASSERT_THAT(run, Not(IsOk()));
  EXPECT_EQ(ErrorEvents(cb), 1u);
  EXPECT_EQ(cb.events().back(), "error:" + run.error().message());
  EXPECT_THAT(run.error().message(), HasSubstr("consecutive empty responses"));
}

TEST_F(AgentTest, AbortEndsTheTurnWithoutError) {
  auto agent = Make();
  fakes::Reply stalled{{Content("partial")}};
  // Keeps the stream open after "partial", so the turn is still running when Abort arrives.
  stalled.stall = true;
  // Joined before the agent goes: Abort may still be returning when the
  // turn it ended has. The aborter waits until its handle is stored, so the
  // turn cannot end before the handle is there to be joined.
  std::thread aborter;
  base::WaitGroup stored;
  stored.Add();
  stalled.before = [&] {
    aborter = std::thread([&] {
      stored.Wait();
      agent->MarkUserAborted();
      agent->Abort();
    });
    stored.Done();
  };
  provider_->Add(stalled);
  fakes::RecordingCallback cb;
  EXPECT_THAT(agent->RunWithCallback(base::Context::Background(), "hi", cb), IsOk());
  // Joining a thread that was never started throws, so this stops the test first if the `before`
  // hook did not run.
  ASSERT_TRUE(aborter.joinable());
  aborter.join();
  EXPECT_EQ(cb.Count("complete"), 1u);
  EXPECT_FALSE(agent->IsRunning());
  EXPECT_TRUE(agent->TakeUserAborted());
  // The first read clears the flag, so one abort cannot be taken for a second one later.
  EXPECT_FALSE(agent->TakeUserAborted());
  EXPECT_THAT(Contents(agent->ViewSnapshot()), Contains("user:hi"));
}

TEST_F(AgentTest, ContextWindowAndUsage) {
  auto zero = Make();
  EXPECT_EQ(zero->ContextWindow(), 128000);
  AgentOptions options;
  options.context_window = 200000;
  auto big = Make(options);
  EXPECT_EQ(big->ContextWindow(), 200000);

  types::Message stamped = Msg("assistant", "abc");
  stamped.usage_input = 1000;
  stamped.usage_output = 50;
  // No turn is running, so this replaces the inner conversation too, which is what ContextUsage
  // measures.
  big->SetSessionView({Msg("user", "hello there"), stamped, Msg("user", "xyz")});
  BaseAgent::Usage usage = big->ContextUsage();
  EXPECT_TRUE(usage.exact);
  EXPECT_EQ(usage.window, 200000);
  // The reported 1000 + 50 covers everything up to and including the stamped answer, so "hello
  // there" is not counted again. Only the message after it is estimated and added.
  EXPECT_EQ(usage.used, 1050 + engine::types::MessageTokens({.role = "user", .content = "xyz"}));
  big->SetSessionView({Msg("user", "hello there")});
  usage = big->ContextUsage();
  // With no reported usage to build on, the whole conversation is estimated and the figure is
  // marked as not exact.
  EXPECT_FALSE(usage.exact);
  EXPECT_EQ(usage.used, engine::types::MessageTokens({.role = "user", .content = "hello there"}));
}

// A paste far above the per-message cap: the view and the stored history
// keep it whole, the model gets it shortened, on this turn, the next one and
// after the conversation is loaded again; the context figure counts what the
// model gets.
TEST_F(AgentTest, ALongMessageIsKeptWholeAndSentShortened) {
  std::string paste;
  for (int i = 0; paste.size() < 200'000; ++i) paste += "line " + std::to_string(i) + " pasted\n";
  // Demands both a smaller size and the omission note, so a paste cut without telling the model
  // fails. A request that lacks the paste altogether fails too.
  auto shortened = [](const engine::provider::MessageRequest& request) {
    for (const engine::types::Message& m : request.messages) {
      if (m.role == "user" && m.content.starts_with("line 0 pasted")) {
        return m.content.size() < 50'000 && m.content.find("tokens omitted") != std::string::npos;
      }
    }
    return false;
  };
  auto agent = Make();
  std::vector<types::Message> persisted;
  agent->SetOnAddMessage([&](types::Message m) { persisted.push_back(std::move(m)); });
  ASSERT_THAT(agent->Run(base::Context::Background(), paste), IsOk());
  ASSERT_THAT(agent->Run(base::Context::Background(), "and then?"), IsOk());

  ASSERT_FALSE(persisted.empty());
  // Compared inside EXPECT_TRUE so that a failure prints this short message and not two texts of
  // 200,000 characters.
  EXPECT_TRUE(persisted[0].content == paste) << "the stored message is not whole";
  std::vector<types::Message> view = agent->ViewSnapshot();
  ASSERT_EQ(view.size(), 4u);
  EXPECT_TRUE(view[0].content == paste) << "the shown message is not whole";
  EXPECT_LT(agent->ContextUsage().used, 20'000);

  // Stands for opening the session again: a fresh agent is given the whole paste through the view
  // and must shorten it anew. It shares the provider, so its request is the third in the list.
  auto reloaded = Make();
  reloaded->SetSessionView(view);
  ASSERT_THAT(reloaded->Run(base::Context::Background(), "once more"), IsOk());
  std::vector<engine::provider::MessageRequest> requests = provider_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(shortened(requests[i])) << "request " << i << " sends the paste whole";
  }
  EXPECT_TRUE(reloaded->ViewSnapshot()[0].content == paste) << "the reloaded message is not whole";
}

TEST_F(AgentTest, HubWritesGoThroughTheAgent) {
  auto agent = Make();
  std::vector<types::Message> added;
  agent->SetOnAddMessage([&](types::Message m) { added.push_back(std::move(m)); });
  agent->AddViewMessage(Msg("assistant", "study nudge"));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(agent->ViewLength(), 1u);
  EXPECT_TRUE(agent->StampViewUsage(0, 7, 8));
  // The view holds one message, at index 0, so a search from index 1 finds no assistant message
  // and stamps nothing.
  EXPECT_FALSE(agent->StampViewUsage(1, 7, 8));
  EXPECT_EQ(agent->ViewSnapshot()[0].usage_input, 7);

  agent->SetSessionView({Msg("user", "see\n[image: /tmp/a.png]", 5), Msg("assistant", "ok")});
  auto changes = agent->StubViewImages();
  ASSERT_EQ(changes.size(), 1u);
  // The change carries index, row and both texts, which is enough for a caller to update the
  // stored row without reading the view again.
  EXPECT_EQ(changes[0].index, 0u);
  EXPECT_EQ(changes[0].db_seq, 5);
  EXPECT_EQ(changes[0].new_content, "see\n[image: /tmp/a.png | viewed]");
  EXPECT_TRUE(agent->SetViewDBSeq(0, changes[0].new_content, 9));
  // Same index but the text from before the marking: the content check refuses it, so a caller
  // holding an outdated copy cannot put a row number on a message that has since changed.
  EXPECT_FALSE(agent->SetViewDBSeq(0, changes[0].old_content, 9));
  EXPECT_EQ(agent->ViewSnapshot()[0].db_seq, 9);
}

TEST_F(AgentTest, StubLoopImagesMarksTheEngineConversation) {
  auto agent = Make();
  agent->SetSessionView({Msg("user", "[image: /tmp/a.png]\n[image: /tmp/b.png | viewed]"),
                         Msg("assistant", "seen"), Msg("user", "[image: /tmp/c.png]")});
  // Counts messages, not markers. The first message has one new and one viewed marker and counts
  // once; the viewed one is left alone, not marked twice. A second pass finds nothing to do and
  // returns 0.
  EXPECT_EQ(agent->StubLoopImages(), 2);
  EXPECT_EQ(agent->AnchorSnapshot()[0].content,
            "[image: /tmp/a.png | viewed]\n[image: /tmp/b.png | viewed]");
  EXPECT_EQ(agent->StubLoopImages(), 0);
}

TEST_F(AgentTest, ProviderSwapAndUsageRecord) {
  auto agent = Make();
  EXPECT_EQ(agent->SetProvider(nullptr).error().message(), "provider is nil");
  auto other = std::make_shared<ScriptedProvider>();
  ASSERT_THAT(agent->SetProvider(other), IsOk());
  // Forces a new inner agent after the swap. Without it the test would show only that the current
  // inner agent was changed, not that later rebuilds use the new provider.
  ASSERT_THAT(agent->RebuildPrompt(), IsOk());
  ASSERT_THAT(agent->Run(base::Context::Background(), "hi"), IsOk());
  EXPECT_EQ(other->Requests().size(), 1u);
  EXPECT_EQ(provider_->Requests().size(), 0u);
  agent->RecordActualUsage(30, 4);
  EXPECT_EQ(agent->ActualTokens(), std::make_pair(int64_t{30}, int64_t{4}));
}

// Readers and the hub's writes from other threads while turns run; meant for
// ThreadSanitizer.
TEST_F(AgentTest, SnapshotsAndStampsFromOtherThreadsDuringTurns) {
  auto agent = Make();
  std::atomic<bool> done{false};
  std::vector<std::thread> hub;
  for (int t = 0; t < 3; ++t) {
    // The thread number is captured by value because the loop variable changes, and ends, while
    // the threads are still running.
    hub.emplace_back([&, t] {
      while (!done.load()) {
        (void)agent->ViewSnapshot();
        (void)agent->ContextUsage();
        (void)agent->IsRunning();
        (void)agent->ActualTokens();
        (void)agent->StampViewUsage(0, t + 1, 2);
        (void)agent->StubViewImages();
        agent->SetTaskTitle("title");
        // Only one thread changes the language. Depending on timing the call rebuilds at once or
        // is left to the running turn, so both paths compete with the turns below.
        if (t == 0) (void)agent->SetLang(done.load() ? "en" : "zh");
        std::this_thread::yield();
      }
    });
  }
  for (int i = 0; i < 5; ++i) {
    provider_->Add({{Content("answer " + std::to_string(i)), fakes::Usage(10, 2), Done()}});
    ASSERT_THAT(agent->Run(base::Context::Background(), "turn " + std::to_string(i)), IsOk());
  }
  // Must come before the joins, since the threads loop until they see it.
  done.store(true);
  for (auto& t : hub) t.join();
  // Five turns of one question and one answer each: neither the rebuilds nor the writes from the
  // other threads lost or doubled a message.
  EXPECT_EQ(agent->ViewLength(), 10u);
}

}  // namespace
}  // namespace desktop::agent
