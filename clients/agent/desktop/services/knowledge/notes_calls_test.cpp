#include "clients/agent/desktop/services/knowledge/notes_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "clients/agent/desktop/internal/tools/note/note_tools.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/testing/loopback_hub.h"

namespace desktop::services {
namespace {

using base::json::Value;
using testing::Answer;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Args(const std::string& text) { return "[" + base::json::Quote(text) + "]"; }

// A hub whose chat agents show the note context of a real notes folder and
// may call the real note tools; the store's clock moves a second per read,
// so "newest first" is the order of creation.
class NotesCallsTest : public testing::LoopbackHub {
 protected:
  void SetUp() override {
    LoopbackHub::SetUp();
    note::ServiceOptions options;
    options.now = [this] {
      return base::text::Time(std::chrono::seconds(1'700'000'000 + clock_s_.fetch_add(1)));
    };
    auto opened = note::NewServiceAt(dir_.path() / "notes", options);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    store_ = *opened;
    notes_ = std::make_unique<NotesCalls>(*hub_, [this] { return Store(); });
    store_->SetOnChange(notes_->NoteChangedHook());
    hub_->SetNotesContext([this]() -> std::optional<prompts::NotesContext> {
      ++context_reads_;
      return notes_->NotesContext();
    });
    for (auto& [name, tool] : tools::note::NewNoteTools(store_, [] {
           return tools::PlatformCredentials{};  // signed out: chapter look-ups find nothing
         }))
      hub_->registry()->Register(tool);
    RegisterNotesCalls(dispatcher_, *notes_);
  }

  std::shared_ptr<note::Service> Store() {
    std::lock_guard lock(mu_);
    return installed_ ? store_ : nullptr;
  }

  note::Body Create(const std::string& title, const std::string& content) {
    note::Body b;
    b.note.title = title;
    b.note.syllabus_id = 7;
    b.note.syllabus_name = "Biology";
    b.note.chapter_id = 12;
    b.note.chapter_name = "Cells";
    b.content = content;
    auto made = store_->Create(b);
    EXPECT_TRUE(made.has_value()) << made.error().message();
    return made.value_or(note::Body{});
  }

  std::atomic<int64_t> clock_s_{0};
  std::shared_ptr<note::Service> store_;
  std::mutex mu_;  // guards installed_
  bool installed_ = true;
  std::unique_ptr<NotesCalls> notes_;
  std::atomic<int> context_reads_{0};
  Dispatcher dispatcher_;
};

TEST_F(NotesCallsTest, OpeningANoteRebuildsOnlyOnAChange) {
  server_.On(testing::kCompletionsPath, Answer("ok"));
  Turn("", "one");
  Turn("", "two");
  ASSERT_EQ(hub_->Agents().size(), 2u);
  note::Body a = Create("Osmosis", "water moves");

  struct Step {
    std::string id;
    int want_reads;  // context reads the call causes: one per agent rebuilt
  };
  const Step steps[] = {{a.note.id, 2}, {a.note.id, 0}, {"", 2}, {"", 0}, {a.note.id, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE("open " + s.id);
    int before = context_reads_.load();
    notes_->SetCurrentNote(s.id);
    EXPECT_EQ(context_reads_.load() - before, s.want_reads);
    EXPECT_EQ(notes_->GetCurrentNoteID(), s.id);
  }
}

TEST_F(NotesCallsTest, NoteCreatedByTheAgentShowsAfterTheNextRebuild) {
  std::atomic<int> n{0};
  server_.Handle(testing::kCompletionsPath, [&](const base::testing::RecordedRequest&) {
    if (++n == 2)
      return testing::ToolCall(
          "call_1", "note_create",
          R"({"title":"Diffusion","syllabus_id":7,"chapter_id":12,"content":"particles spread"})");
    return Answer("ok");
  });
  std::string session = Turn("", "hello");
  Turn(session, "make a note");
  std::vector<testing::RecordedEvent> changed;
  for (const auto& e : emitter_->events())
    if (e.name == kNoteChangedEvent) changed.push_back(e);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(*changed[0].payload.Find("action"), Value("create"));
  auto listed = notes_->ListNotes();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(*changed[0].payload.Find("id"), Value((*listed)[0].id));

  size_t requests = Prompts().size();
  EXPECT_THAT(Prompts().back(), Not(HasSubstr("Diffusion"))) << "no rebuild happened yet";
  notes_->SetCurrentNote("some-other-note");  // any change rebuilds
  Turn(session, "again");
  ASSERT_GT(Prompts().size(), requests);
  EXPECT_THAT(Prompts().back(), HasSubstr("Diffusion"));
}

TEST_F(NotesCallsTest, ContextHoldsTheOpenNoteAndTheSixtyNewest) {
  std::vector<note::Body> made;
  for (int i = 0; i < 70; ++i) made.push_back(Create("note " + std::to_string(i), "body"));
  notes_->SetCurrentNote(made[3].note.id);
  prompts::NotesContext c = notes_->NotesContext();
  EXPECT_EQ(c.open_id, made[3].note.id);
  EXPECT_EQ(c.open_title, "note 3");
  EXPECT_EQ(c.open_body, "body");
  ASSERT_EQ(c.others.size(), kNotesContextLimit);
  EXPECT_EQ(c.others.front().id, made[69].note.id);
  EXPECT_EQ(c.others.back().id, made[10].note.id);
  EXPECT_EQ(c.others.front().syllabus, "Biology");
  EXPECT_EQ(c.others.front().chapter, "Cells");
  EXPECT_EQ(c.others.front().updated_unix, 0);

  // An open note that cannot be read leaves the open fields empty.
  notes_->SetCurrentNote("00000000-0000-4000-8000-000000000000");
  c = notes_->NotesContext();
  EXPECT_EQ(c.open_id, "");
  EXPECT_EQ(c.open_body, "");
  EXPECT_EQ(c.others.size(), kNotesContextLimit);
}

TEST_F(NotesCallsTest, EditedOpenNoteShowsItsOldBodyUntilTheNextRebuild) {
  server_.On(testing::kCompletionsPath, Answer("ok"));
  note::Body a = Create("Enzymes", "first version of the body");
  std::string session = Turn("", "hello");
  notes_->SetCurrentNote(a.note.id);
  ASSERT_TRUE(store_->Update(a.note.id, "", "second version of the body").has_value());
  Turn(session, "what is open?");
  EXPECT_THAT(Prompts().back(), HasSubstr("first version of the body"));
  EXPECT_THAT(Prompts().back(), Not(HasSubstr("second version")));

  notes_->SetCurrentNote("");
  notes_->SetCurrentNote(a.note.id);
  Turn(session, "and now?");
  EXPECT_THAT(Prompts().back(), HasSubstr("second version of the body"));
}

TEST_F(NotesCallsTest, CallsBeforeAndAfterTheBootstrap) {
  {
    std::lock_guard lock(mu_);
    installed_ = false;
  }
  EXPECT_EQ(notes_->NotesDir(), "");
  EXPECT_EQ(dispatcher_.Dispatch("AgentService", "NotesDir", "[]").value_or("?"), R"("")");
  EXPECT_EQ(notes_->ListNotes().error().message(), "notes not initialized");
  EXPECT_EQ(notes_->GetNote("x").error().message(), "notes not initialized");
  prompts::NotesContext empty = notes_->NotesContext();
  EXPECT_TRUE(empty.open_id.empty() && empty.others.empty());
  notes_->SetCurrentNote("x");
  EXPECT_EQ(notes_->GetCurrentNoteID(), "x") << "the open note is kept without a store";
  {
    std::lock_guard lock(mu_);
    installed_ = true;
  }

  note::Body a = Create("Osmosis", "water moves");
  EXPECT_EQ(notes_->NotesDir(), store_->Dir().string());
  auto got = dispatcher_.Dispatch("AgentService", "GetNote", Args(a.note.id));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  auto body = base::json::Parse(*got);
  ASSERT_TRUE(body.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : body->AsObject()) keys.push_back(k);
  EXPECT_THAT(keys,
              ::testing::ElementsAre("id", "title", "syllabusId", "syllabusName", "chapterId",
                                     "chapterName", "mode", "createdAt", "updatedAt", "content"));
  EXPECT_EQ(*body->Find("content"), Value("water moves"));
  EXPECT_EQ(*body->Find("chapterId"), Value(12));

  auto missing = dispatcher_.Dispatch("AgentService", "GetNote", R"(["../etc"])");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), notes_->GetNote("../etc").error().message());

  auto listed = dispatcher_.Dispatch("AgentService", "ListNotes", "[]");
  ASSERT_TRUE(listed.has_value());
  EXPECT_THAT(*listed, HasSubstr(R"("title":"Osmosis")"));
  EXPECT_THAT(*listed, Not(HasSubstr("content")));
  ASSERT_TRUE(dispatcher_.Dispatch("AgentService", "SetCurrentNote", Args(a.note.id)).has_value());
  EXPECT_EQ(dispatcher_.Dispatch("AgentService", "GetCurrentNoteID", "[]").value_or(""),
            "\"" + a.note.id + "\"");
}

}  // namespace
}  // namespace desktop::services
