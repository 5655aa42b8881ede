/*
 * Runs the glob tool on real folder trees and compares its exact output. GlobToolTest runs each
 * case twice, once with the installed fd and once with an empty program path that forces the walk,
 * to hold both finders to the same answers. WalkGlobTest covers what only the walk decides, and
 * FdGlobTest covers the hand-over between the two, partly with shell scripts in place of fd that
 * record their arguments, fail or hang. Tests that need the real fd are skipped where it is not
 * installed.
 */
#include "engine/tools/search/glob_tool.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_tools_testing.h"

namespace engine::tools {
namespace {

using ::base::testing::IsOk;
using search_testing::ProgramDir;
using search_testing::Tree;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using namespace std::chrono_literals;

// Leaves the "pattern" key out when the pattern is empty, so these calls also cover input in which
// the optional field is absent.
std::string GlobArgs(const std::string& path, const std::string& pattern = "") {
  base::json::Value v = base::json::Value::MakeObject({{"path", path}});
  if (!pattern.empty()) v["pattern"] = pattern;
  return base::json::Write(v);
}

// The parameter picks the finder: true for fd, false for the walk.
class GlobToolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Some systems install fd as fdfind, so that name is tried first; either way it is linked as
    // "fd", the name Glob looks up. The walk's runs need no program and are not skipped.
    if (UseFd() && !programs_.Link("fd", "fdfind") && !programs_.Link("fd", "fd")) {
      GTEST_SKIP() << "fd is not installed";
    }
  }
  bool UseFd() const { return GetParam(); }

  base::Result<std::string> Glob(const std::string& args,
                                 const base::Context& ctx = base::Context::Background()) {
    // An empty path is how the tool is told that fd is absent, which sends Execute straight to the
    // walk.
    std::string fd = UseFd() ? programs_.Find("fd") : "";
    GlobTool tool({.fd_binary = [fd] { return fd; }});
    return tool.Execute(ctx, args);
  }
  std::string GlobOk(const std::string& path, const std::string& pattern = "") {
    auto out = Glob(GlobArgs(path, pattern));
    EXPECT_THAT(out, IsOk());
    return out.value_or("");
  }
  std::string GlobError(const std::string& args) {
    auto out = Glob(args);
    // The streamed *out is evaluated only when the assertion fails, that is, when out does hold a
    // value.
    EXPECT_THAT(out, Not(IsOk())) << *out;
    return out ? "" : out.error().message();
  }

  ProgramDir programs_;
  Tree dir_;
};

INSTANTIATE_TEST_SUITE_P(BothFinders, GlobToolTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fd" : "Walk"; });

// Both finders must leave out the same things: the hidden folder and file, node_modules, a vendor
// folder below src, and out. Of the eleven files written, six remain.
TEST_P(GlobToolTest, ListsMatchingFilesSorted) {
  dir_.Write("src/main.go", "");
  dir_.Write("src/util/strings.go", "");
  dir_.Write("src/util/strings_test.go", "");
  dir_.Write("README.md", "");
  dir_.Write("app.config.json", "");
  dir_.Write("notes/\xe6\x97\xa5\xe6\x9c\xac.txt", "");
  dir_.Write(".hidden/x.go", "");
  dir_.Write(".env.go", "");
  dir_.Write("node_modules/lib/y.go", "");
  dir_.Write("src/vendor/z.go", "");
  dir_.Write("out/gen.go", "");
  const std::string r = dir_.path();
  EXPECT_EQ(GlobOk(r, "*.go"), "Found 3 files:\n" + r + "/src/main.go\n" + r +
                                   "/src/util/strings.go\n" + r + "/src/util/strings_test.go\n");
  // The folder is cleaned before the search, so the listed paths start with "/src/" and not with
  // "/src/../src/".
  EXPECT_EQ(GlobOk(r + "/src/../src/", "*_test.go"),
            "Found 1 files:\n" + r + "/src/util/strings_test.go\n");
  EXPECT_EQ(GlobOk(r, "*config*"), "Found 1 files:\n" + r + "/app.config.json\n");
  // Without a pattern, every file either finder admits.
  EXPECT_EQ(GlobOk(r), "Found 6 files:\n" + r + "/README.md\n" + r + "/app.config.json\n" + r +
                           "/notes/\xe6\x97\xa5\xe6\x9c\xac.txt\n" + r + "/src/main.go\n" + r +
                           "/src/util/strings.go\n" + r + "/src/util/strings_test.go\n");
  EXPECT_EQ(GlobOk(r, "*.rs"), "No files found.");
}

// These checks come before a finder is chosen, so the texts are the same for both parameters.
TEST_P(GlobToolTest, ErrorTexts) {
  dir_.Write("file.txt", "");
  EXPECT_EQ(GlobError(R"js({"pattern":"*"})js"), "path is required");
  EXPECT_THAT(GlobError(R"js({"path":true})js"), StartsWith("failed to parse input: "));
  // The slash at the end is gone from the message because it quotes the cleaned path.
  EXPECT_EQ(GlobError(GlobArgs(dir_.path() + "/missing/")),
            "path not found: " + dir_.Path("missing"));
  EXPECT_EQ(GlobError(GlobArgs(dir_.Path("file.txt"))),
            "path is not a directory: " + dir_.Path("file.txt"));
  // A path that runs through a regular file fails in stat with a different error from a missing
  // one, and so gets the other text.
  EXPECT_EQ(GlobError(GlobArgs(dir_.Path("file.txt/x"))),
            "failed to stat path: stat " + dir_.Path("file.txt/x") + ": not a directory");
}

// Execute can say "No files found." only after the walk, so with fd as well this checks how the
// walk treats the unclosed bracket.
TEST_P(GlobToolTest, MalformedPatternFindsNothing) {
  dir_.Write("a[b.txt", "");
  EXPECT_EQ(GlobOk(dir_.path(), "a[b*"), "No files found.");
}

// The names are padded to three digits so that byte order equals number order: f000 comes first
// and f499 last. Exactly at the cap nothing was dropped, yet the note appears.
TEST_P(GlobToolTest, ExactlyFiveHundredFilesCarryTheCapNote) {
  for (int i = 0; i < 500; ++i) dir_.Write(fmt::format("f{:03}.txt", i), "");
  const std::string text = GlobOk(dir_.path(), "*.txt");
  EXPECT_THAT(text, StartsWith("Found 500 files:\n" + dir_.path() + "/f000.txt\n"));
  EXPECT_THAT(
      text, EndsWith(dir_.path() + "/f499.txt\n(output capped at 500 files \xe2\x80\x94 narrow the "
                                   "pattern for more specific results)\n"));
}

TEST_P(GlobToolTest, MoreThanFiveHundredFiles) {
  for (int i = 0; i < 600; ++i) dir_.Write(fmt::format("f{:03}.txt", i), "");
  const std::string text = GlobOk(dir_.path());
  EXPECT_THAT(text, StartsWith("Found 500 files:\n"));
  EXPECT_THAT(text, EndsWith("(output capped at 500 files \xe2\x80\x94 narrow the pattern for "
                             "more specific results)\n"));
  if (!UseFd()) {
    // The walk keeps the first 500 in sorted order; fd the first 500 it finds.
    EXPECT_THAT(text, HasSubstr("/f499.txt\n("));
    EXPECT_THAT(text, Not(HasSubstr("/f500.txt")));
  }
}

// The context has ended before the call. The exact text shows that neither finder's error gets a
// "fd failed" or "failed to find files" prefix.
TEST_P(GlobToolTest, EndedContextIsTheError) {
  dir_.Write("a.txt", "");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto out = Glob(GlobArgs(dir_.path()), ctx);
  ASSERT_THAT(out, Not(IsOk()));
  EXPECT_EQ(out.error().message(), "context canceled");
}

// Always uses the walk, whether or not fd is installed.
class WalkGlobTest : public ::testing::Test {
 protected:
  std::string GlobOk(const std::string& path, const std::string& pattern = "") {
    GlobTool tool({.fd_binary = [] { return std::string(); }});
    auto out = tool.Execute(base::Context::Background(), GlobArgs(path, pattern));
    EXPECT_THAT(out, IsOk());
    return out.value_or("");
  }
  Tree dir_;
};

// The two sized files fix the limit as inclusive: edge.log, at exactly kMaxWalkFileSize, is
// listed, while huge.log, one byte larger, is not. Images are passed over even when the pattern
// names them, and the case of the extension does not matter.
TEST_F(WalkGlobTest, NeverListsWhatTheWalkPassesOver) {
  dir_.Write("logo.png", "");
  dir_.Write("photo.JPG", "");
  dir_.Write(".secret", "");
  dir_.WriteSized("huge.log", "", kMaxWalkFileSize + 1);
  dir_.WriteSized("edge.log", "", kMaxWalkFileSize);
  dir_.Write(".git/HEAD", "");
  dir_.Write("dist/bundle.js", "");
  EXPECT_EQ(GlobOk(dir_.path(), "*.png"), "No files found.");
  EXPECT_EQ(GlobOk(dir_.path(), ".*"), "No files found.");
  EXPECT_EQ(GlobOk(dir_.path()), "Found 1 files:\n" + dir_.path() + "/edge.log\n");
  // A skipped folder stays skipped when it is itself the folder to search.
  EXPECT_EQ(GlobOk(dir_.Path("dist")), "No files found.");
}

TEST_F(WalkGlobTest, RelativePathsStayRelative) {
  dir_.Write("sub/a.txt", "");
  // The relative paths below are looked up from this folder, so the object has to live until the
  // last call.
  search_testing::InDir in(dir_.path());
  EXPECT_EQ(GlobOk("."), "Found 1 files:\nsub/a.txt\n");
  EXPECT_EQ(GlobOk("./sub/"), "Found 1 files:\nsub/a.txt\n");
}

class FdGlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_.Link("fd", "fdfind") && !programs_.Link("fd", "fd")) {
      GTEST_SKIP() << "fd is not installed";
    }
  }
  base::Result<std::string> Glob(const std::string& fd, const std::string& args,
                                 const base::Context& ctx = base::Context::Background()) {
    GlobTool tool({.fd_binary = [fd] { return fd; }});
    return tool.Execute(ctx, args);
  }
  ProgramDir programs_;  // the installed fd
  ProgramDir fakes_;     // scripts standing in for it
  Tree dir_;
};

// fd follows .gitignore only inside a repository by default, hence the .git folder.
TEST_F(FdGlobTest, IgnoreFilesApplyUnlessFdFindsNothing) {
  dir_.Mkdir(".git");
  dir_.Write(".gitignore", "*.log\n");
  dir_.Write("kept.txt", "");
  dir_.Write("a.log", "");
  auto all = Glob(programs_.Find("fd"), GlobArgs(dir_.path()));
  ASSERT_THAT(all, IsOk());
  // The walk would have listed a.log as well, so a single file proves that fd's list was used.
  EXPECT_EQ(*all, "Found 1 files:\n" + dir_.path() + "/kept.txt\n");
  // fd lists nothing for "*.log": the walk answers and does not know ignore files.
  auto logs = Glob(programs_.Find("fd"), GlobArgs(dir_.path(), "*.log"));
  ASSERT_THAT(logs, IsOk());
  EXPECT_EQ(*logs, "Found 1 files:\n" + dir_.path() + "/a.log\n");
}

// The script writes each argument on its own line to a file, then prints two padded paths in
// reverse order with an empty line between them. The folder name and the pattern both begin with a
// dash, the case in which a value could be read as an option.
TEST_F(FdGlobTest, ArgumentsAreAVectorAndModelValuesStayValues) {
  fakes_.Script("fd", "printf '%s\\n' \"$@\" > \"" + fakes_.Path("args") +
                          "\"; echo \" $PWD/zz \"; echo; echo \" $PWD/aa\"");
  const std::string dir = dir_.Mkdir("-x");
  auto out = Glob(fakes_.Find("fd"), GlobArgs(dir, "--exec=touch pwned"));
  ASSERT_THAT(out, IsOk());
  // Lines are trimmed, empty ones dropped, the rest sorted.
  EXPECT_THAT(*out, StartsWith("Found 2 files:\n"));
  // The script's $PWD is the test's own working folder, since the tool sets no other for the
  // program.
  EXPECT_THAT(*out, EndsWith("/aa\n" + std::filesystem::current_path().string() + "/zz\n"));
  EXPECT_EQ(search_testing::ReadAll(fakes_.Path("args")),
            "--type\nf\n--max-results\n500\n--exclude\nnode_modules\n--exclude\nvendor\n"
            "--exclude\n__pycache__\n--exclude\ndist\n--exclude\nbuild\n--exclude\ntarget\n"
            "--exclude\nout\n--glob\n--search-path=" +
                dir + "\n--\n--exec=touch pwned\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("pwned")));
  // With the real fd such a pattern is a pattern, not an option.
  dir_.Write("-x/--exec=touch pwned", "");
  ProgramDir real;
  ASSERT_TRUE(real.Link("fd", "fdfind") || real.Link("fd", "fd"));
  out = Glob(real.Find("fd"), GlobArgs(dir, "--exec=*"));
  ASSERT_THAT(out, IsOk());
  EXPECT_EQ(*out, "Found 1 files:\n" + dir + "/--exec=touch pwned\n");
}

// The script prints no paths, so the walk supplies the answer; only the recorded arguments matter
// here.
TEST_F(FdGlobTest, EmptyPatternIsGivenAsAStar) {
  fakes_.Script("fd", "printf '%s\\n' \"$@\" > \"" + fakes_.Path("args") + "\"");
  auto out = Glob(fakes_.Find("fd"), GlobArgs(dir_.path()));
  ASSERT_THAT(out, IsOk());
  EXPECT_THAT(search_testing::ReadAll(fakes_.Path("args")), EndsWith("\n--\n*\n"));
}

// The script prints a path before it exits with 1. That ghost.txt is missing from the result shows
// that the output of a failed run is dropped, not merged with the walk's.
TEST_F(FdGlobTest, FailingFdFallsBackToTheWalk) {
  dir_.Write("a.txt", "");
  fakes_.Script("fd", "echo 'fd: broken' >&2; echo " + dir_.Path("ghost.txt") + "; exit 1");
  auto out = Glob(fakes_.Find("fd"), GlobArgs(dir_.path()));
  ASSERT_THAT(out, IsOk());
  EXPECT_EQ(*out, "Found 1 files:\n" + dir_.path() + "/a.txt\n");
}

// The script would sleep for 30 seconds and is cancelled after about 100 ms; the bound of 5
// seconds shows that the call does not wait for it to finish.
TEST_F(FdGlobTest, CancelledWhileFdRunsReturnsTheContextsError) {
  fakes_.Script("fd", "sleep 30");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto out = Glob(fakes_.Find("fd"), GlobArgs(dir_.path()), ctx);
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable would end the whole process.
  canceller.join();
  ASSERT_THAT(out, Not(IsOk()));
  EXPECT_TRUE(out.error().IsCanceled());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(FormatFindFilesTest, Texts) {
  EXPECT_EQ(FormatFindFiles({}), "No files found.");
  EXPECT_EQ(FormatFindFiles({"a", "b"}), "Found 2 files:\na\nb\n");
}

// Compares the texts in full, so a change of wording in the tool has to be repeated here.
TEST(GlobToolDefinitionTest, NameDescriptionAndSchema) {
  auto tool = NewGlobTool();
  EXPECT_EQ(tool->Name(), "glob");
  EXPECT_EQ(tool->Description(),
            "Find files recursively by name using a glob pattern (e.g. '*.go', '*config*'). "
            "Respects .gitignore and skips hidden/vendor directories. Returns up to 500 matching "
            "file paths. Use grep to search file CONTENTS.");
  EXPECT_EQ(
      tool->InputSchema(),
      R"js({"type":"object","properties":{"path":{"type":"string","description":"The directory to search in"},"pattern":{"type":"string","description":"Optional glob pattern to match file names (e.g., '*.go', '*config*'). Omit to list all files."}},"required":["path"]})js");
}

}  // namespace
}  // namespace engine::tools
