/*
 * Tests the mode rule of ToolInfo, the registry's handling of names, order and threads, and the
 * contents of the default registry. Most tests build records with Info around a NamedTool, whose
 * name is the part the registry looks at, and compare lists through Names. The last test walks the
 * default registry beside a table of expected rows, so a change to a default tool's category,
 * modes or confirmation flag must be made in that table too.
 */
#include "engine/tools/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/tools/defaults/default_registry.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace engine::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The smallest concrete tool: the name is chosen by the test, and Execute returns it without
// reading its arguments.
class NamedTool : public BaseTool {
 public:
  explicit NamedTool(std::string name) : BaseTool(std::move(name), "a test tool", "{}") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return Name();
  }
};

std::shared_ptr<ToolInfo> Info(const std::string& name, std::vector<std::string> modes,
                               ToolCategory category = "") {
  return std::make_shared<ToolInfo>(ToolInfo{.tool = std::make_shared<NamedTool>(name),
                                             .category = std::move(category),
                                             .allowed_modes = std::move(modes)});
}

// Keeps the order of the input, so the ElementsAre checks below test order as well as membership.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Tool>>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t->Name());
  return out;
}

TEST(ToolInfoTest, IsAllowedInModeTable) {
  struct Case {
    std::vector<std::string> allowed;
    std::string mode;
    bool want;
  };
  // The near misses matter most: "Act" and "act " differ from "act" by case and by a trailing
  // space, and "**" is an ordinary string, not a wildcard. With "*" even the empty mode is
  // allowed, while an empty list refuses it.
  const std::vector<Case> cases = {
      {{"*"}, "plan", true},
      {{"*"}, "act", true},
      {{"*"}, "review", true},
      {{"*"}, "", true},
      {{"act"}, "act", true},
      {{"act"}, "plan", false},
      {{"plan", "act"}, "plan", true},
      {{"plan", "act"}, "act", true},
      {{"plan", "act"}, "Act", false},
      {{}, "act", false},
      {{}, "plan", false},
      {{}, "", false},
      {{"act"}, "act ", false},
      {{"**"}, "act", false},
  };
  for (const Case& c : cases) {
    // The record has no tool, which is enough here because the mode check reads allowed_modes
    // alone.
    ToolInfo info{.allowed_modes = c.allowed};
    EXPECT_EQ(info.IsAllowedInMode(c.mode), c.want)
        << "modes=" << ::testing::PrintToString(c.allowed) << " mode=\"" << c.mode << "\"";
  }
}

TEST(RegistryTest, DuplicateNameIsRefusedAndFirstRecordStays) {
  Registry r;
  auto first = Info("grep", {"act"});
  ASSERT_TRUE(r.Register(first));
  // The second record differs in its modes, so the checks below can tell which one was kept.
  auto again = r.Register(Info("grep", {"plan"}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "tool already registered: grep");
  auto info = r.GetInfo("grep");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->get(), first.get());
  // Would be true if the refused record had replaced the first or its modes had been merged in.
  EXPECT_FALSE(r.IsAllowed("plan", "grep"));
  EXPECT_EQ(r.Count(), 1u);
}

TEST(RegistryTest, EmptyNameAndMissingToolAreRefused) {
  Registry r;
  auto empty = r.Register(Info("", {"act"}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "tool name cannot be empty");
  // Here the record exists but its tool pointer is null; the next case passes a null record.
  // Register treats both as an empty name instead of dereferencing them.
  auto no_tool = r.Register(ToolInfo{.allowed_modes = {"act"}});
  ASSERT_FALSE(no_tool);
  EXPECT_EQ(no_tool.error().message(), "tool name cannot be empty");
  auto null_info = r.Register(std::shared_ptr<ToolInfo>());
  ASSERT_FALSE(null_info);
  EXPECT_EQ(r.Count(), 0u);
}

TEST(RegistryTest, UnknownNames) {
  Registry r;
  // Registered for "*" and then removed, so the checks in the loop below would find it allowed if
  // any trace of it stayed in the map.
  ASSERT_TRUE(r.Register(Info("read", {"*"})));
  ASSERT_TRUE(r.Unregister("read"));
  auto twice = r.Unregister("read");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "tool not found: read");
  auto get = r.Get("nope");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().message(), "tool not found: nope");
  auto info = r.GetInfo("nope");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "tool not found: nope");
  // Asking for the mode "*" is no shortcut either: the name is looked up first, and an unknown one
  // is refused in every mode.
  for (const char* mode : {"act", "plan", "*", ""}) {
    EXPECT_FALSE(r.IsAllowed(mode, "nope")) << mode;
    EXPECT_FALSE(r.IsAllowed(mode, "read")) << mode;
  }
}

TEST(RegistryTest, ListsFollowRegistrationOrder) {
  Registry r;
  // The names are in neither alphabetical nor reverse order, so a sorted list would fail. The two
  // tools that allow "plan" are apart from each other, which shows that filtering keeps the
  // relative order.
  for (const char* name : {"write", "read", "zeta", "alpha", "run"}) {
    ASSERT_TRUE(r.Register(Info(name,
                                std::string(name) == "read" || std::string(name) == "alpha"
                                    ? std::vector<std::string>{"plan", "act"}
                                    : std::vector<std::string>{"act"},
                                name == std::string("run") ? "command" : "file")));
  }
  EXPECT_THAT(Names(r.GetAll()), ElementsAre("write", "read", "zeta", "alpha", "run"));
  EXPECT_THAT(Names(r.GetForMode("plan")), ElementsAre("read", "alpha"));
  EXPECT_THAT(Names(r.GetForMode("act")), ElementsAre("write", "read", "zeta", "alpha", "run"));
  EXPECT_THAT(Names(r.GetByCategory("file")), ElementsAre("write", "read", "zeta", "alpha"));
  EXPECT_THAT(Names(r.GetByCategory("command")), ElementsAre("run"));
  // An empty category is matched like any other string and does not mean "all categories".
  EXPECT_TRUE(r.GetByCategory("").empty());

  // Unregistering keeps the others in place; registering again appends.
  ASSERT_TRUE(r.Unregister("read"));
  ASSERT_TRUE(r.Register(Info("read", {"act"})));
  // "read" moves from second place to last, since its old position is not remembered.
  EXPECT_THAT(Names(r.GetAll()), ElementsAre("write", "zeta", "alpha", "run", "read"));
  std::vector<std::string> info_names;
  for (const auto& info : r.GetAllInfo()) info_names.push_back(info->tool->Name());
  EXPECT_THAT(info_names, ElementsAre("write", "zeta", "alpha", "run", "read"));
  // Repeated calls give the same order.
  EXPECT_EQ(Names(r.GetAll()), Names(r.GetAll()));
}

TEST(RegistryTest, StoredRecordIsTheCallersRecord) {
  Registry r;
  auto info = Info("edit", {"act"});
  ASSERT_TRUE(r.Register(info));
  EXPECT_FALSE(r.IsAllowed("plan", "edit"));
  // The registry holds the same object, so the new mode takes effect without registering again.
  // This is done on one thread; the registry's lock does not cover such a change.
  info->allowed_modes.push_back("plan");  // the caller changes its own record
  EXPECT_TRUE(r.IsAllowed("plan", "edit"));
  EXPECT_EQ(r.GetAllInfo().front().get(), info.get());
  auto tool = r.Get("edit");
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->get(), info->tool.get());
}

TEST(RegistryTest, ConcurrentRegisterAndRead) {
  Registry r;
  std::vector<std::thread> threads;
  // Each thread registers 50 names of its own, so none collide, and removes those with an even i.
  // That leaves 25 per thread and 100 in all.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&r, t] {
      for (int i = 0; i < 50; ++i) {
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        ASSERT_TRUE(r.Register(Info(name, {"*"})));
        (void)r.GetForMode("act");
        // Holds while other threads write, because no other thread touches this name.
        ASSERT_TRUE(r.IsAllowed("plan", name));
        if (i % 2 == 0) {
          ASSERT_TRUE(r.Unregister(name));
        }
      }
    });
  }
  // All threads must finish before the counts are read, and before r, which they hold by
  // reference, is destroyed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(r.Count(), 100u);
  EXPECT_EQ(r.GetAll().size(), 100u);
}

// The rows of the default registry in registration order. Rows whose tools
// are not built yet are absent from the registry; every present tool must
// match its row and keep the table's order.
TEST(DefaultRegistryTest, RowsInTableOrder) {
  struct Row {
    const char* name;
    const char* category;
    std::vector<std::string> modes;
    bool confirmation;
  };
  const std::vector<Row> table = {
      {"read", "file", {"plan", "act"}, false},
      {"ls", "file", {"plan", "act"}, false},
      {"write", "file", {"act"}, true},
      {"edit", "file", {"act"}, true},
      {"grep", "search", {"plan", "act"}, false},
      {"glob", "search", {"plan", "act"}, false},
      {"web_search", "network", {"plan", "act"}, false},
      {"get_search_content", "network", {"plan", "act"}, false},
      {"fetch_content", "network", {"plan", "act"}, false},
      {"source_check", "network", {"plan", "act"}, false},
      {"run", "command", {"act"}, true},
      {"ask_followup_question", "interaction", {"plan", "act"}, false},
      {"plan_mode_respond", "interaction", {"plan"}, false},
      {"attempt_completion", "completion", {"plan", "act"}, false},
  };
  auto r = InitDefaultRegistry();
  std::vector<std::string> names = Names(r->GetAll());
  // With the name checks in the loop below, an equal count means that no row is missing.
  EXPECT_EQ(names.size(), table.size());  // every row of the table, none besides
  for (const char* built : {"read", "ls", "write", "edit", "grep", "glob", "web_search",
                            "get_search_content", "fetch_content", "source_check", "run",
                            "ask_followup_question", "plan_mode_respond", "attempt_completion"}) {
    EXPECT_THAT(names, ::testing::Contains(built));
  }
  // Moves forward only and is not reset for each name. A name that comes too early in the registry
  // skips rows, and the skipped tool then runs off the end of the table when its turn comes.
  size_t row = 0;
  for (const std::string& name : names) {
    while (row < table.size() && table[row].name != name) ++row;
    // Must stop the test here, since the lines below index the table with row.
    ASSERT_LT(row, table.size()) << name << " is out of table order or not in the table";
    auto info = r->GetInfo(name);
    ASSERT_TRUE(info) << name;
    EXPECT_EQ((*info)->category, table[row].category) << name;
    EXPECT_THAT((*info)->allowed_modes, ElementsAreArray(table[row].modes)) << name;
    EXPECT_EQ((*info)->requires_confirmation, table[row].confirmation) << name;
    // Asks the registry itself and compares with a search of the row's modes, so the lookup path
    // is tested as well as the stored list.
    EXPECT_EQ(r->IsAllowed("plan", name),
              std::find(table[row].modes.begin(), table[row].modes.end(), "plan") !=
                  table[row].modes.end())
        << name;
  }
  EXPECT_THAT(Names(r->GetForMode("plan")), ::testing::Not(::testing::Contains("write")));
  EXPECT_THAT(Names(r->GetForMode("plan")), ::testing::Not(::testing::Contains("edit")));
  EXPECT_THAT(Names(r->GetForMode("plan")), ::testing::Not(::testing::Contains("run")));
  EXPECT_THAT(Names(r->GetForMode("act")),
              ::testing::Not(::testing::Contains("plan_mode_respond")));

  // The loop recognises the question tool by its type.
  auto ask = r->Get("ask_followup_question");
  ASSERT_TRUE(ask);
  // The pointer form of dynamic_cast gives null for another type, so a tool that merely has the
  // right name fails.
  EXPECT_NE(dynamic_cast<AskFollowupQuestionTool*>(ask->get()), nullptr);
  // Every call builds fresh tool values.
  auto other = InitDefaultRegistry();
  // Compares addresses: two registries that shared a tool object would also share any state it
  // holds.
  EXPECT_NE(other->Get("ask_followup_question")->get(), ask->get());
  EXPECT_NE(other->Get("read")->get(), r->Get("read")->get());
}

}  // namespace
}  // namespace engine::tools
