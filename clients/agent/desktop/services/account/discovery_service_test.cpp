/*
 * Tests the discovery service against a real hub, a real settings file and real child processes,
 * all kept inside a temporary data folder. Most checks go through the dispatcher with JSON
 * arguments, so the bindings are exercised along with the methods; the rest call the service
 * directly. The fixture builds the hub once per test, while Rebuild replaces the service and
 * dispatcher as a pair whenever a test needs its own tool table or install deadline.
 */
#include "clients/agent/desktop/services/account/discovery_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/process/look_path.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/testing/settings_env.h"

namespace desktop::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A hub and the service over a data folder of the test's own, with skill
// folders there and external tools looked up only in the test's "bin".
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AgentServiceOptions hub_options;
    hub_options.data_dir = [this]() -> base::Result<fs::path> { return data_.path(); };
    hub_ = std::make_unique<AgentService>(std::move(hub_options));
    Rebuild({});
  }

  // The hub is kept, so its role and disabled lists survive a rebuild. The dispatcher must be
  // replaced along with the service, because its lambdas refer to the service object they were
  // registered with.
  void Rebuild(std::vector<deps::Dependency> table, std::chrono::milliseconds deadline = 60s) {
    DiscoveryOptions options;
    options.env = testing::SettingsEnv(data_.path());
    skills::FolderOptions skill_options;
    skill_options.data_dir = [this]() -> base::Result<fs::path> { return data_.path(); };
    skill_options.warn = [](std::string_view) {};
    options.skills = std::make_shared<skills::Folders>(std::move(skill_options));
    deps::Manager::Options dep_options;
    dep_options.os = "linux";
    dep_options.table = std::move(table);
    std::string bin = data_.Path("bin").string();
    fs::create_directories(bin);
    // The lookup is confined to the test's own folder, so tools installed on the machine cannot
    // change a result. The path is captured by value since the lambda outlives this function.
    dep_options.look_path = [bin](std::string_view n) { return base::process::LookPath(n, bin); };
    dep_options.temp_dir = data_.path();
    options.deps = std::make_shared<deps::Manager>(std::move(dep_options));
    options.install_deadline = deadline;
    service_ = std::make_unique<DiscoveryService>(*hub_, std::move(options));
    dispatcher_ = std::make_unique<Dispatcher>();
    RegisterDiscoveryService(*dispatcher_, *service_);
  }

  // Takes the arguments as JSON text and gives the reply back as JSON text, which callers parse or
  // compare in quoted form.
  base::Result<std::string> Call(std::string_view method, std::string_view args) {
    return dispatcher_->Dispatch("AgentService", method, args);
  }

  // Reads the list straight from the file, past the service and the hub. A file that does not
  // parse, a missing key and a value that is not a list all give an empty result.
  std::vector<std::string> FileList(const char* key) {
    std::vector<std::string> out;
    auto parsed = base::json::Parse(data_.Read("config.json"));
    if (!parsed.has_value()) return out;
    if (const base::json::Value* list = parsed->Find(key); list != nullptr && list->is_array())
      for (const auto& v : list->AsArray()) out.push_back(v.AsString());
    return out;
  }

  std::vector<std::string> SkillNames() {
    std::vector<std::string> out;
    for (const auto& s : service_->GetSkills()) out.push_back(s.name);
    return out;
  }

  // Members are destroyed in reverse order: the dispatcher goes before the service its lambdas
  // use, the service before the hub it refers to, and the folder last.
  base::testing::ScopedTempDir data_;
  std::unique_ptr<AgentService> hub_;
  std::unique_ptr<DiscoveryService> service_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DiscoveryTest, SwitchesKeepOneEntryPerNameInTheFileAndTheHub) {
  struct Step {
    const char* method;
    const char* args;
  };
  struct Case {
    const char* name;
    const char* stored;  // the file before
    std::vector<Step> steps;
    const char* key;
    // The expected list, in order, for both the file and the hub after the last step.
    std::vector<std::string> want;
  };
  // Each case follows from erase-then-append. In the third, typst is taken out of typst, pdfcpu,
  // leaving pdfcpu, and is then added at the end, which gives pdfcpu, typst.
  const std::vector<Case> cases = {
      {"tool off twice is listed once",
       "{}",
       {{"SetToolEnabled", R"(["run", false])"}, {"SetToolEnabled", R"(["run", false])"}},
       "disabled_tools",
       {"run"}},
      {"tool on removes every copy",
       R"({"disabled_tools":["run","grep","run"]})",
       {{"SetToolEnabled", R"(["run", true])"}},
       "disabled_tools",
       {"grep"}},
      {"skill off moves to the end",
       R"({"disabled_skills":["typst","pdfcpu"]})",
       {{"SetSkillEnabled", R"(["typst", false])"}},
       "disabled_skills",
       {"pdfcpu", "typst"}},
      {"names are trimmed",
       "{}",
       {{"SetSkillEnabled", R"(["  typst\t", false])"}},
       "disabled_skills",
       {"typst"}},
      {"switching on what is not off leaves the list empty",
       "{}",
       {{"SetToolEnabled", R"(["read", true])"}},
       "disabled_tools",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_.Write("config.json", c.stored);
    // Clears what the previous case left in the hub, so whatever is found there afterwards was
    // handed over by this case's own steps.
    hub_->SetDisabledSets({}, {});
    for (const Step& step : c.steps) {
      auto r = Call(step.method, step.args);
      ASSERT_TRUE(r.has_value()) << r.error().message();
    }
    EXPECT_THAT(FileList(c.key), ElementsAreArray(c.want));
    // The pair holds tools first and skills second; the case's key picks the one to compare.
    auto [tools, skills] = hub_->DisabledSnapshot();
    EXPECT_THAT(std::string(c.key) == "disabled_tools" ? tools : skills, ElementsAreArray(c.want));
  }
}

// Covers both ways a switch can be refused: a blank name, caught before the file is touched, and a
// settings file that cannot be loaded.
TEST_F(DiscoveryTest, SwitchFailures) {
  auto blank_tool = Call("SetToolEnabled", R"([" ", false])");
  ASSERT_FALSE(blank_tool.has_value());
  EXPECT_EQ(blank_tool.error().message(), "tool name is required");
  auto blank_skill = Call("SetSkillEnabled", R"(["", true])");
  ASSERT_FALSE(blank_skill.has_value());
  EXPECT_EQ(blank_skill.error().message(), "skill name is required");

  // The text is not valid JSON, so loading fails before the change callback runs and the error
  // gets the load prefix. The file must keep its exact bytes and the hub its earlier list, as
  // nothing was saved or handed over.
  data_.Write("config.json", "[broken");
  hub_->SetDisabledSets({"kept"}, {});
  auto unreadable = Call("SetToolEnabled", R"(["run", false])");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_THAT(unreadable.error().message(), ::testing::StartsWith("load config: "));
  EXPECT_EQ(data_.Read("config.json"), "[broken");
  EXPECT_THAT(hub_->DisabledSnapshot().first, ElementsAre("kept"));
}

TEST_F(DiscoveryTest, SkillsFollowTheRoleAndTheSwitches) {
  data_.Write("skills/my-flashcards/SKILL.md",
              "---\nname: my-flashcards\ndescription: Cards from notes.\n---\nbody\n");
  // Student (also the role before any sign-in): the authoring and review
  // skills are left out even though none is switched off.
  std::vector<std::string> student = SkillNames();
  EXPECT_THAT(student, Contains("my-flashcards"));
  EXPECT_THAT(student, Contains("typst"));
  for (const char* denied : {"teacher-application-review", "question-authoring",
                             "past-paper-workflow", "syllabus-structure", "pastpaper-figures"})
    EXPECT_THAT(student, ::testing::Not(Contains(denied)));

  // A teacher gains the authoring skills but still not the review of teacher applications, so the
  // roles differ by single skills and not just by all or nothing.
  hub_->SetRole("teacher");
  EXPECT_THAT(SkillNames(), Contains("question-authoring"));
  EXPECT_THAT(SkillNames(), ::testing::Not(Contains("teacher-application-review")));
  hub_->SetRole("admin");
  // The five names denied to the student above are all open to the admin, so the admin's list is
  // longer by exactly five.
  EXPECT_EQ(SkillNames().size(), student.size() + 5);

  ASSERT_TRUE(service_->SetSkillEnabled("my-flashcards", false).has_value());
  auto listed = Call("GetSkills", "[]");
  ASSERT_TRUE(listed.has_value());
  auto json = base::json::Parse(*listed).value();
  for (const auto& s : json.AsArray()) {
    bool enabled = s.Find("enabled")->AsBool();
    // Demands enabled to be false for my-flashcards and true for every other skill, so a switch
    // that spilled over to another name would fail here too.
    EXPECT_EQ(enabled, s.Find("name")->AsString() != "my-flashcards") << s.Find("name")->AsString();
    EXPECT_THAT(s.Find("source")->AsString(), ::testing::AnyOf("user", "builtin"));
  }
  // The reply is JSON text, so the expected path has to be quoted and escaped in the same way.
  EXPECT_EQ(Call("GetSkillsDir", "[]").value(), base::json::Quote(data_.Path("skills").string()));
}

TEST_F(DiscoveryTest, ProviderKindsAndCatalog) {
  auto kinds = base::json::Parse(Call("GetProviderKinds", "[]").value()).value();
  std::vector<std::string> names;
  for (const auto& k : kinds.AsArray()) names.push_back(k.AsString());
  // The order of the kinds is left open; only the set of names is fixed.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("openai", "anthropic"));
  EXPECT_FALSE(service_->GetModelCatalog().empty());
}

// A stand-in installer: a real script, run by the real process runner, that
// puts the tool into the search folder the manager looks in.
deps::Dependency StandIn(const fs::path& script) {
  deps::Dependency dep;
  dep.id = "standin";
  dep.name = "Stand-in";
  dep.description = "a tool for tests";
  // The name the manager looks for in the search folder. It has to match the file the install
  // script writes, or the tool would never count as installed.
  dep.bins = {"zk-standin"};
  dep.version_args = {"--version"};
  // The script is handed to the shell as an argument, so the script file itself needs no execute
  // permission.
  dep.methods = {{.os = "", .label = "stand-in script", .command = {"/bin/sh", script.string()}}};
  dep.hint = "install it by hand";
  return dep;
}

TEST_F(DiscoveryTest, InstallDependencyRunsTheInstaller) {
#ifdef _WIN32
  GTEST_SKIP() << "the installer is a /bin/sh script, which Wine cannot run";
#endif
  fs::path bin = data_.Path("bin");
  // The script prints a line for the output check, then writes a second script as the tool. The
  // doubled backslashes reach printf as \n, which it turns into line breaks, and chmod 755 makes
  // the new file executable so that the lookup can find it.
  fs::path script = data_.Write(
      "install.sh", "#!/bin/sh\necho installing\nprintf '#!/bin/sh\\necho standin 2.1\\n' > '" +
                        (bin / "zk-standin").string() + "'\nchmod 755 '" +
                        (bin / "zk-standin").string() + "'\n");
  Rebuild({StandIn(script)});
  auto before = base::json::Parse(Call("GetDependencies", "[]").value()).value();
  ASSERT_EQ(before.AsArray().size(), 1u);
  EXPECT_FALSE(before.AsArray()[0].Find("installed")->AsBool());

  auto reply = Call("InstallDependency", R"(["standin"])");
  ASSERT_TRUE(reply.has_value()) << reply.error().message();
  auto result = base::json::Parse(*reply).value();
  EXPECT_TRUE(result.Find("success")->AsBool()) << *reply;
  EXPECT_TRUE(result.Find("installed")->AsBool());
  EXPECT_EQ(result.Find("method")->AsString(), "stand-in script");
  EXPECT_THAT(result.Find("output")->AsString(), HasSubstr("installing"));
  // The same manager reported the tool as missing before the install, so this shows that it looks
  // again and does not hold on to its first answer.
  EXPECT_TRUE(service_->GetDependencies()[0].installed);

  // Install fails with an error for an id outside the table, and the service turns it into a plain
  // result carrying the error's text.
  deps::InstallResult unknown = service_->InstallDependency("nope");
  EXPECT_FALSE(unknown.success);
  EXPECT_FALSE(unknown.installed);
  EXPECT_EQ(unknown.method, "");
  EXPECT_EQ(unknown.output, "unknown dependency: nope");
}

TEST_F(DiscoveryTest, InstallDependencyPastItsDeadlineFails) {
#ifdef _WIN32
  GTEST_SKIP() << "the installer is a /bin/sh script, which Wine cannot run";
#endif
  fs::path marker = data_.Path("finished");
  // The marker is written only after a sleep of 30 seconds, far beyond the 200 ms deadline set
  // below, so its absence shows the script had not run to its end.
  fs::path script =
      data_.Write("install.sh", "#!/bin/sh\nsleep 30\ntouch '" + marker.string() + "'\n");
  Rebuild({StandIn(script)}, 200ms);
  deps::InstallResult result = service_->InstallDependency("standin");
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.installed);
  EXPECT_FALSE(fs::exists(marker)) << "the installer was stopped at the deadline";
}

TEST_F(DiscoveryTest, RunShellCommand) {
#ifdef _WIN32
  GTEST_SKIP() << "the command is bash syntax, and Wine has no Git Bash";
#endif
  // The blank check returns before the folder or the timeout of 0 is used.
  auto blank = service_->RunShellCommand(" \t\n", "", 0);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "command is required");

  fs::create_directories(data_.Path("work"));
  // One command probes three things: pwd shows the folder was applied, the echo shows that error
  // output is kept apart, and exit 3 shows that a non-zero code comes back as a result and not as
  // an error.
  auto ran =
      service_->RunShellCommand("pwd; echo oops >&2; exit 3", data_.Path("work").string(), 5);
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->command, "pwd; echo oops >&2; exit 3");
  EXPECT_EQ(ran->stdout_text, data_.Path("work").string() + "\n");
  EXPECT_THAT(ran->stderr_text, HasSubstr("oops"));
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_FALSE(ran->timed_out);
  // Dispatching the name must fail even with well-formed arguments, because it is never
  // registered.
  EXPECT_FALSE(
      dispatcher_->Dispatch("AgentService", "RunShellCommand", R"(["ls","",1])").has_value())
      << "not reachable from the page";
}

}  // namespace
}  // namespace desktop::services
