#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "clients/agent/desktop/internal/tools/ask_followup_question.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace desktop::agent {
namespace {

using ::base::testing::IsOk;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class NamedTool : public engine::tools::BaseTool {
 public:
  explicit NamedTool(std::string name)
      : BaseTool(std::move(name), "a tool", R"({"type":"object"})") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return std::string("ran");
  }
};

std::vector<std::string> Names(const engine::tools::Registry& r) {
  std::vector<std::string> names;
  for (const auto& t : r.GetAll()) names.push_back(t->Name());
  return names;
}

// An agent over a shared registry whose disabled lists the test sets.
class ToolSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = tools::NewRegistry();
    AgentOptions options;
    options.provider = provider_;
    options.registry = registry_;
    options.disabled = [this] { return std::make_pair(disabled_tools_, disabled_skills_); };
    agent_ = *BaseAgent::New(std::move(options));
  }
  // Idle prompt rebuilds mirror the registry, as a turn's start does.
  void Mirror() { ASSERT_TRUE(agent_->RebuildPrompt().has_value()); }
  std::shared_ptr<engine::tools::Tool> Engine(const std::string& name) {
    auto tool = agent_->GetEngineRegistry()->Get(name);
    return tool.has_value() ? *tool : nullptr;
  }

  std::shared_ptr<fakes::ScriptedProvider> provider_ = std::make_shared<fakes::ScriptedProvider>();
  std::shared_ptr<tools::Registry> registry_;
  std::vector<std::string> disabled_tools_;
  std::vector<std::string> disabled_skills_;
  std::unique_ptr<BaseAgent> agent_;
};

TEST_F(ToolSyncTest, DisabledToolLeavesAndTheSameObjectReturns) {
  auto notes = std::make_shared<NamedTool>("note_list");
  auto grep = std::make_shared<NamedTool>("grep");
  registry_->Register(notes);
  registry_->Register(grep);
  Mirror();
  EXPECT_EQ(Engine("note_list"), notes) << "one object in both registries";
  disabled_tools_ = {"note_list"};
  Mirror();
  EXPECT_EQ(Engine("note_list"), nullptr);
  EXPECT_EQ(Engine("grep"), grep);
  disabled_tools_.clear();
  Mirror();
  EXPECT_EQ(Engine("note_list"), notes);
  auto info = agent_->GetEngineRegistry()->GetInfo("note_list");
  ASSERT_THAT(info, IsOk());
  EXPECT_THAT((*info)->allowed_modes, ::testing::ElementsAre("act", "plan"));
  EXPECT_EQ((*info)->category, "");
}

TEST_F(ToolSyncTest, ReplacedAndRemovedToolsFollowTheSharedRegistry) {
  auto first = std::make_shared<NamedTool>("web_search");
  registry_->Register(first);
  registry_->Register(std::make_shared<NamedTool>("gone_soon"));
  Mirror();
  auto second = std::make_shared<NamedTool>("web_search");
  registry_->Register(second);
  registry_->Remove("gone_soon");
  Mirror();
  EXPECT_EQ(Engine("web_search"), second);
  EXPECT_THAT(Names(*agent_->GetEngineRegistry()), UnorderedElementsAre("web_search"));
}

TEST_F(ToolSyncTest, QuestionToolIsTheEnginesAndRemovable) {
  registry_->Register(tools::NewAskFollowupQuestionTool());
  Mirror();
  auto tool = Engine("ask_followup_question");
  ASSERT_NE(tool, nullptr);
  EXPECT_NE(dynamic_cast<engine::tools::AskFollowupQuestionTool*>(tool.get()), nullptr);
  EXPECT_THAT(tool->InputSchema(), HasSubstr("allow_multiple"));
  // A second mirroring keeps the engine's tool in place.
  registry_->Register(tools::NewAskFollowupQuestionTool());
  Mirror();
  EXPECT_EQ(Engine("ask_followup_question"), tool);
  disabled_tools_ = {"ask_followup_question"};
  Mirror();
  EXPECT_EQ(Engine("ask_followup_question"), nullptr);
}

// The built-in skill folder of the program, and a user folder that shadows
// one skill and adds another.
class SkillSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_.Write("my-notes/SKILL.md",
                "---\nname: my-notes\ndescription: the user's own skill\n---\nbody\n");
    const char* source = std::getenv("ZK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    builtin_ = base::fs::PathFromUtf8(source) / "clients/agent/desktop/internal/skills/builtin";
    ASSERT_TRUE(fs::exists(builtin_ / "question-authoring" / "SKILL.md"));
  }

  // The system prompt of one turn of an agent with this role.
  std::string PromptFor(const std::string& role_text, std::vector<std::string> disabled = {}) {
    auto provider = std::make_shared<fakes::ScriptedProvider>();
    AgentOptions options;
    options.provider = provider;
    options.registry = tools::NewRegistry();
    options.skill_roots = {user_.path().string(), builtin_.string()};
    options.role = role::Role(role_text);
    options.disabled = [disabled] { return std::make_pair(std::vector<std::string>{}, disabled); };
    auto agent = *BaseAgent::New(std::move(options));
    EXPECT_THAT(agent->Run(base::Context::Background(), "hi"), IsOk());
    auto requests = provider->Requests();
    return requests.empty() ? "" : requests[0].system_prompt;
  }

  base::testing::ScopedTempDir user_{"zk-skills"};
  fs::path builtin_;
};

TEST_F(SkillSyncTest, RoleAndDisabledListDecideTheSkills) {
  std::string student = PromptFor("student");
  EXPECT_THAT(student, HasSubstr("\n- my-notes: the user's own skill\n"));
  EXPECT_THAT(student, HasSubstr("\n- knowledge-base: "));
  EXPECT_THAT(student, Not(HasSubstr("\n- question-authoring: ")));
  EXPECT_THAT(student, Not(HasSubstr("\n- teacher-application-review: ")));
  std::string admin = PromptFor("admin");
  EXPECT_THAT(admin, HasSubstr("\n- question-authoring: "));
  EXPECT_THAT(admin, HasSubstr("\n- teacher-application-review: "));
  std::string teacher = PromptFor("teacher", {"my-notes"});
  EXPECT_THAT(teacher, HasSubstr("\n- question-authoring: "));
  EXPECT_THAT(teacher, Not(HasSubstr("\n- teacher-application-review: ")));
  EXPECT_THAT(teacher, Not(HasSubstr("my-notes")));
}

}  // namespace
}  // namespace desktop::agent
