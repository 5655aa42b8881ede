#include "engine/prompts/system_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/shell/shell.h"

namespace engine::prompts {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const SystemInfo kInfo{.os = "linux",
                       .arch = "amd64",
                       .shell = "/bin/bash",
                       .home_dir = "/home/ana",
                       .working_dir = "/home/ana/project",
                       .compiler = "g++ 12.2.0"};

const std::vector<ToolDescription> kTools = {
    {"read", "Read a file.",
     R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})"},
    {"attempt_completion", "Finish the task.", "{}"},
    {"plan_mode_respond", "Answer in plan mode.", ""},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Set ZK_UPDATE_GOLDEN=1 to rewrite the file after a deliberate change, then
// read the diff.
TEST(SystemPromptTest, Golden) {
  const std::string got =
      GetSystemPrompt("act", kTools, "Answer in English.\nCite sources.", "helper", kInfo);
  const std::string path = "testdata/default_prompt.golden";
  if (std::getenv("ZK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << got;
  }
  EXPECT_EQ(got, ReadFile(path));
}

TEST(SystemPromptTest, ModeDoesNotChangeTheText) {
  EXPECT_EQ(GetSystemPrompt("act", kTools, "r", "a", kInfo),
            GetSystemPrompt("plan", kTools, "r", "a", kInfo));
}

TEST(SystemPromptTest, EmptyNameIsOrvane) {
  EXPECT_THAT(GetSystemPrompt("act", {}, "", "", kInfo), StartsWith("You are orvane, "));
  EXPECT_THAT(GetSystemPrompt("act", {}, "", "Zed", kInfo), StartsWith("You are Zed, "));
}

TEST(SystemPromptTest, NoToolsEndsWithObjectiveAndSeparator) {
  const std::string plain = GetSystemPrompt("act", {}, "", "a", kInfo);
  EXPECT_THAT(plain, EndsWith("`attempt_completion`.\n\n====\n\n"));
  EXPECT_THAT(plain, Not(HasSubstr("AVAILABLE TOOLS")));
  EXPECT_EQ(GetSystemPrompt("act", {}, "Be brief.", "a", kInfo),
            plain + "\n\n# Custom Rules\n\nBe brief.");
  // Nine pieces, eight separators.
  size_t count = 0;
  for (size_t pos = plain.find("\n\n====\n\n"); pos != std::string::npos;
       pos = plain.find("\n\n====\n\n", pos + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 8u);
}

TEST(SystemPromptTest, SystemInformation) {
  EXPECT_EQ(GetSystemInfoSection(kInfo),
            "SYSTEM INFORMATION\n\nOperating System: linux (amd64)\nDefault Shell: /bin/bash\n"
            "Home Directory: /home/ana\nCurrent Working Directory: /home/ana/project\n"
            "Compiler Version: g++ 12.2.0");
  SystemInfo here = CurrentSystemInfo();
  EXPECT_EQ(here.shell, shell::Resolve().path);
  EXPECT_FALSE(here.shell.empty());
  EXPECT_EQ(CurrentSystemInfo("/bin/sh").shell, "/bin/sh");
  EXPECT_FALSE(here.working_dir.empty());
  EXPECT_FALSE(here.compiler.empty());
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(here.os, "linux");
  EXPECT_EQ(here.arch, "amd64");
#elif defined(_WIN32) && defined(__x86_64__)
  EXPECT_EQ(here.os, "windows");
  EXPECT_EQ(here.arch, "amd64");
  EXPECT_FALSE(here.home_dir.empty());
#endif
}

TEST(ToolSectionTest, SchemaLinesOnlyForRealSchemas) {
  EXPECT_EQ(BuildToolSection({}), "");
  EXPECT_EQ(
      BuildToolSection({{"a", "A.", "{}"}, {"b", "B.", ""}, {"c", "C.", R"({"type":"object"})"}}),
      "AVAILABLE TOOLS:\n\nThe following tools are available to you. Use these tools to "
      "accomplish the user's request:\n\n"
      "## a\nA.\n\n"
      "## b\nB.\n\n"
      "## c\nC.\nInput Schema:\n{\"type\":\"object\"}\n\n"
      "\n---\nALTERNATIVE TOOL USE FORMAT:\nIf native tool calls are not supported, you can "
      "use XML-style tags: <tool_name>{\"key\":\"value\"}</tool_name>.\n---\n");
}

TEST(OverrideTest, Cases) {
  EXPECT_EQ(ApplySystemPromptOverride("", kTools), "");
  EXPECT_EQ(ApplySystemPromptOverride("Be a tutor.", {}), "Be a tutor.");
  EXPECT_EQ(ApplySystemPromptOverride("Be a tutor.", kTools),
            "Be a tutor.\n\n" + BuildToolSection(kTools));
}

}  // namespace
}  // namespace engine::prompts
