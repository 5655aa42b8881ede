/*
 * Checks the grep tool through its two searches, ripgrep and the built-in walk. GrepToolTest runs
 * each of its cases twice, once with ripgrep on hand and once with an empty program path, and
 * branches where the two differ, as in the file count or in carriage returns. Its helpers build a
 * new tool for each call over one cache, so what a call stores is seen by the next call of the
 * same test. The other two fixtures hold cases for one search alone, and scripts stand in for
 * ripgrep where its output, exit status or duration must be under control.
 */
#include "engine/tools/search/grep_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "engine/tools/defaults/default_registry.h"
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

// Opens each file's group in the output. After a blank line it is also the mark at which
// Normalized cuts the text, and its size counts in offsets taken from a found group.
const std::string kPage = "\xf0\x9f\x93\x84 ";

// Goes through the JSON writer, so that backslashes and quotes in a regex such as "func \w+\("
// reach the tool unchanged. An empty file_pattern leaves the key out altogether, which makes the
// default argument a test of the missing field.
std::string Args(const std::string& path, const std::string& regex,
                 const std::string& file_pattern = "") {
  base::json::Value v = base::json::Value::MakeObject({{"path", path}, {"regex", regex}});
  if (!file_pattern.empty()) v["file_pattern"] = file_pattern;
  return base::json::Write(v);
}

// The heading, then each file's group in path order: ripgrep reports files
// in the order its threads finish them.
std::vector<std::string> Normalized(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = text.find("\n\n" + kPage);
  // A text with no group, such as "No matches found in 0 files.", is returned whole as the only
  // part.
  if (at == std::string::npos) return {text};
  parts.push_back(text.substr(0, at));
  // Steps over the two line feeds, so that the first group begins with kPage like the later ones.
  std::string rest = text.substr(at + 2);
  std::vector<std::string> groups;
  for (size_t next; (next = rest.find("\n\n" + kPage)) != std::string::npos;) {
    // Keeps one of the two line feeds. The last group of the text ends with a single line feed, so
    // each group now has the same ending wherever it stood, and the parts compare equal in any
    // order.
    groups.push_back(rest.substr(0, next + 1));
    rest = rest.substr(next + 2);
  }
  groups.push_back(rest);
  // All groups begin with the same kPage and then the path, so sorting by bytes sorts by path. The
  // heading is not in this list and stays first.
  std::sort(groups.begin(), groups.end());
  parts.insert(parts.end(), groups.begin(), groups.end());
  return parts;
}

// The parameter is true for ripgrep and false for the built-in search.
class GrepToolTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. The built-in half does not ask for ripgrep
    // at all, so it runs on machines without it.
    if (UseRipgrep() && !programs_.Link("rg", "rg")) GTEST_SKIP() << "ripgrep is not installed";
  }

  bool UseRipgrep() const { return GetParam(); }

  // A tool that finds ripgrep on a search path of the private folder, or on
  // an empty search path.
  std::unique_ptr<GrepTool> Tool() {
    std::string rg = UseRipgrep() ? programs_.Find("rg") : "";
    // The lambda holds its own copy of the path, because the tool outlives this function's locals.
    // The cache is lent by address: tools from separate calls share its entries.
    return std::make_unique<GrepTool>(
        GrepToolOptions{.rg_binary = [rg] { return rg; }, .cache = &cache_});
  }

  base::Result<std::string> Grep(const std::string& args,
                                 const base::Context& ctx = base::Context::Background()) {
    return Tool()->Execute(ctx, args);
  }
  std::string GrepOk(const std::string& path, const std::string& regex,
                     const std::string& file_pattern = "") {
    // EXPECT is used because ASSERT can only return from a void function. A failed search yields
    // empty text, so the caller's own comparison fails as well instead of reading a missing value.
    auto out = Grep(Args(path, regex, file_pattern));
    EXPECT_THAT(out, IsOk());
    return out.value_or("");
  }
  std::string GrepError(const std::string& args) {
    auto out = Grep(args);
    // The streamed value is evaluated only when the expectation fails, which is when the result
    // does hold a text, so reading it there is valid.
    EXPECT_THAT(out, Not(IsOk())) << *out;
    return out ? "" : out.error().message();
  }

  // Source files with hits at least three lines from their ends (so both
  // searches show the same context), and folders that neither search enters.
  void WriteTree() {
    dir_.Write("src/main.go",
               "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"h\xc3\xa9llo, "
               "w\xc3\xb6rld\")\n}\n\nfunc helper() int { return 42 }");
    dir_.Write("src/util/strings.go",
               "package util\n\n// Reverse returns s reversed.\nfunc Reverse(s string) string "
               "{\n\treturn s\n}");
    dir_.Write("docs/guide.md", "# Guide\n\nUse func wisely.\nThe end");
    dir_.Write("notes/\xe6\x97\xa5\xe6\x9c\xac.txt",
               "\xe7\xac\xac\xe4\xb8\x80\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e func "
               "\xe3\x83\x86\n\xe6\x9c\x80\xe5\xbe\x8c");
    // From here on each file holds "func" too: entering any of these folders would raise the
    // expected five hits.
    dir_.Write(".hidden/secret.go", "func hidden()");
    dir_.Write("node_modules/lib/index.js", "func in deps");
    dir_.Write("build/gen.go", "func generated()");
    dir_.Write("src/vendor/v.go", "func vendored()");
  }

  ProgramDir programs_;
  Tree dir_;
  // The cache reads its time from here through the lambda below, so a test ages entries by adding
  // to this value and needs no sleep. It is declared before the cache and thus set up first.
  SearchCache::Clock::time_point now_{};
  SearchCache cache_{[this] { return now_; }};
};

// The name function turns the parameter into a readable suffix, so a failure shows which search it
// came from.
INSTANTIATE_TEST_SUITE_P(BothSearches, GrepToolTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ripgrep" : "BuiltIn"; });

TEST_P(GrepToolTest, SameHitsWithContextFromEitherSearch) {
  WriteTree();
  const std::string r = dir_.path();
  EXPECT_EQ(Normalized(GrepOk(r, "func")),
            Normalized("Found 5 matches in 4 files:\n\n" + kPage + r +
                       "/docs/guide.md\n"
                       "   Line 3, Col 5: func\n"
                       "  1: # Guide\n  2: \n> 3: Use func wisely.\n  4: The end\n"
                       "\n" +
                       kPage + r +
                       "/notes/\xe6\x97\xa5\xe6\x9c\xac.txt\n"
                       "   Line 2, Col 5: func\n"
                       "  1: \xe7\xac\xac\xe4\xb8\x80\n> 2: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
                       "func \xe3\x83\x86\n  3: \xe6\x9c\x80\xe5\xbe\x8c\n"
                       "\n" +
                       kPage + r +
                       "/src/main.go\n"
                       "   Line 5, Col 1: func\n"
                       "  3: import \"fmt\"\n  4: \n> 5: func main() {\n  6: \tfmt.Println(\"h"
                       "\xc3\xa9llo, w\xc3\xb6rld\")\n  7: }\n"
                       "   Line 9, Col 1: func\n"
                       "  7: }\n  8: \n> 9: func helper() int { return 42 }\n"
                       "\n" +
                       kPage + r +
                       "/src/util/strings.go\n"
                       "   Line 4, Col 1: func\n"
                       "  2: \n  3: // Reverse returns s reversed.\n> 4: func Reverse(s string) "
                       "string {\n  5: \treturn s\n  6: }\n"));

  // A dot matches any character (here a two-byte one); columns count code
  // points. ripgrep counts the files with hits, the built-in search every
  // file it read.
  EXPECT_EQ(GrepOk(r, "h.llo", "*.go"),
            std::string(UseRipgrep() ? "Found 1 matches in 1 files:\n\n"
                                     : "Found 1 matches in 2 files:\n\n") +
                kPage + r +
                "/src/main.go\n"
                "   Line 6, Col 15: h\xc3\xa9llo\n"
                "  4: \n  5: func main() {\n> 6: \tfmt.Println(\"h\xc3\xa9llo, w\xc3\xb6rld\")\n"
                "  7: }\n  8: \n");
  // Letters, digits and spaces only: searched as plain text.
  EXPECT_THAT(GrepOk(r, "Use func"),
              HasSubstr(":\n\n" + kPage + r + "/docs/guide.md\n   Line 3, Col 1: Use func\n"));
  // The hits are main, helper and Reverse, in main.go and strings.go. The number of files is the
  // same for both searches here, since each of the two .go files read has a hit.
  EXPECT_THAT(GrepOk(r, "func \\w+\\(", "*.go"), StartsWith("Found 3 matches in 2 files:"));
  // A path that names one file.
  EXPECT_EQ(Normalized(GrepOk(r + "/src/./util/../main.go", "func")).front(),
            "Found 2 matches in 1 files:");
  // The group shows the file's own path when the search names a file directly.
  EXPECT_THAT(GrepOk(r + "/src/main.go", "func"), HasSubstr(kPage + r + "/src/main.go\n"));
}

TEST_P(GrepToolTest, ThreeHitsOnOneLine) {
  dir_.Write("a.txt", "x\nab ab ab\ny\nz\nw");
  EXPECT_EQ(GrepOk(dir_.path(), "ab"),
            "Found 3 matches in 1 files:\n\n" + kPage + dir_.Path("a.txt") +
                "\n"
                "   Line 2, Col 1: ab\n  1: x\n> 2: ab ab ab\n  3: y\n  4: z\n"
                "   Line 2, Col 4: ab\n  1: x\n> 2: ab ab ab\n  3: y\n  4: z\n"
                "   Line 2, Col 7: ab\n  1: x\n> 2: ab ab ab\n  3: y\n  4: z\n");
}

TEST_P(GrepToolTest, NoHits) {
  // The walk reads four files of this tree, which gives the built-in count below; those in skipped
  // folders are not counted.
  WriteTree();
  // ripgrep counts files with hits, the built-in search every file it read.
  EXPECT_EQ(GrepOk(dir_.path(), "absent"),
            UseRipgrep() ? "No matches found in 0 files." : "No matches found in 4 files.");
}

TEST_P(GrepToolTest, ErrorTexts) {
  dir_.Write("file.txt", "x");
  // A missing field and an empty one give the same text for the regex, while a value of the wrong
  // type, such as the number 5 for the path, is reported as a parse failure.
  EXPECT_EQ(GrepError(R"js({"regex":"x"})js"), "path is required");
  EXPECT_EQ(GrepError(R"js({"path":"/tmp"})js"), "regex is required");
  EXPECT_EQ(GrepError(R"js({"path":"/tmp","regex":""})js"), "regex is required");
  EXPECT_THAT(GrepError(R"js({"path":5,"regex":"x"})js"), StartsWith("failed to parse input: "));
  EXPECT_THAT(GrepError("not json"), StartsWith("failed to parse input: "));
  // ripgrep refuses these too; the built-in search's errors are the ones shown.
  EXPECT_EQ(GrepError(Args(dir_.path(), "(")), "invalid regex pattern: missing ): (");
  // The path is cleaned before use: the doubled slash, the "." and the "x/.." all fall away, so
  // the message names "/missing" and not what was typed.
  EXPECT_EQ(GrepError(Args(dir_.path() + "//missing/./x/..", "x")),
            "path not found: " + dir_.path() + "/missing");
  // The parent here is a regular file, so the system answers "not a directory" instead of "no such
  // file", and that takes the other error text.
  EXPECT_EQ(GrepError(Args(dir_.Path("file.txt/x"), "x")),
            "failed to stat path: stat " + dir_.Path("file.txt/x") + ": not a directory");
  // The path is not trimmed.
  EXPECT_EQ(GrepError(Args(" " + dir_.path(), "x")), "path not found:  " + dir_.path());
}

TEST_P(GrepToolTest, RepeatedSearchIsAnsweredFromTheCacheForThirtySeconds) {
  dir_.Write("a.txt", "needle");
  const std::string first = GrepOk(dir_.path(), "needle");
  // Written after the first answer was stored, so b.txt shows up in a result only if the folder
  // was searched again.
  dir_.Write("b.txt", "needle");
  // Still within the entry's life, which ends at thirty seconds.
  now_ += 29s;
  EXPECT_EQ(GrepOk(dir_.path() + "/", "needle"), first);                 // the same cleaned path
  EXPECT_THAT(GrepOk(dir_.path(), "needle", "b*"), HasSubstr("b.txt"));  // another key
  // Brings the age to exactly thirty seconds, at which the entry no longer answers. The read at 29
  // seconds did not prolong it.
  now_ += 1s;
  EXPECT_THAT(GrepOk(dir_.path(), "needle"), StartsWith("Found 2 matches in 2 files:"));
}

TEST_P(GrepToolTest, CarriageReturns) {
  dir_.Write("crlf.txt", "a\r\nneedle\r\nc\r\nd\r\ne");
  const std::string text = GrepOk(dir_.path(), "needle");
  if (UseRipgrep()) {
    EXPECT_THAT(text, HasSubstr("  1: a\n> 2: needle\n  3: c\n  4: d\n"));
  } else {
    EXPECT_THAT(text, HasSubstr("  1: a\r\n> 2: needle\r\n  3: c\r\n  4: d\r\n"));
  }
}

TEST_P(GrepToolTest, EndedContextIsTheError) {
  WriteTree();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Ends the context before the call, so the outcome does not depend on how fast a search runs.
  cancel();
  auto out = Grep(Args(dir_.path(), "func"), ctx);
  // Must stop the test on failure, because the next line reads the error.
  ASSERT_THAT(out, Not(IsOk()));
  EXPECT_EQ(out.error().message(), "context canceled");
  // Nothing was stored: a later call searches.
  EXPECT_THAT(GrepOk(dir_.path(), "func"), StartsWith("Found 5 matches"));
}

TEST_P(GrepToolTest, CallsAtTheSameTime) {
  WriteTree();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes only its own element and the vector does
  // not move under them.
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      // Eight calls share two keys, so several threads look up and store the same entry at once.
      // Each has its own tool; the cache is what they share.
      auto out = Tool()->Execute(base::Context::Background(),
                                 Args(dir_.path(), i % 2 == 0 ? "func" : "return", ""));
      // A failure is kept as text and shows up as a mismatch after the join, which leaves the
      // checks to the main thread.
      results[i] = out.value_or("error");
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    // The three hits for "return" are the word "returns" in the comment of strings.go and the
    // return statements of strings.go and main.go.
    EXPECT_THAT(results[i], StartsWith(i % 2 == 0 ? "Found 5 matches" : "Found 3 matches"));
  }
}

// An empty ripgrep path selects the built-in search. The cache runs on its default clock, so a
// test that repeats a search with the same arguments may get the first answer back.
class BuiltInGrepTest : public ::testing::Test {
 protected:
  std::string GrepOk(const std::string& path, const std::string& regex,
                     const std::string& file_pattern = "") {
    GrepTool tool({.rg_binary = [] { return std::string(); }, .cache = &cache_});
    auto out = tool.Execute(base::Context::Background(), Args(path, regex, file_pattern));
    EXPECT_THAT(out, IsOk());
    return out.value_or("");
  }
  Tree dir_;
  SearchCache cache_;
};

TEST_F(BuiltInGrepTest, ANamedFileIsSearchedWhateverItIs) {
  for (const char* name : {".hidden", "picture.png", "big.txt"}) {
    // One byte above the walk's limit, so naming a file lifts the size rule as well as the rules
    // on names.
    std::string path = dir_.WriteSized(name, "needle\n", kMaxWalkFileSize + 1);
    EXPECT_THAT(GrepOk(path, "needle"), StartsWith("Found 1 matches in 1 files:")) << name;
  }
  // The walk passes over all three.
  EXPECT_EQ(GrepOk(dir_.path(), "needle"), "No matches found in 0 files.");
}

TEST_F(BuiltInGrepTest, WalkSkipsHiddenAndDependencyFolders) {
  dir_.Write("node_modules/a.js", "needle");
  dir_.Write(".config/b.txt", "needle");
  dir_.Write("src/.cache/c.txt", "needle");
  dir_.Write("src/target/d.txt", "needle");
  dir_.Write("src/e.txt", "needle");
  // Only src/e.txt is left. The folders under src show that the rule on names holds below the top
  // level too.
  EXPECT_THAT(GrepOk(dir_.path(), "needle"), StartsWith("Found 1 matches in 1 files:"));
  // Unlike a named file, a named folder stays subject to the rule: starting the search inside a
  // skipped folder finds no file to read.
  EXPECT_EQ(GrepOk(dir_.Path("node_modules"), "needle"), "No matches found in 0 files.");
  EXPECT_EQ(GrepOk(dir_.Path(".config"), "needle"), "No matches found in 0 files.");
}

TEST_F(BuiltInGrepTest, BinaryFilesWithoutASkippedExtensionAreSearched) {
  // The length is given because the literal would otherwise end at its first zero byte: two zeros,
  // six letters and one zero make 9.
  dir_.Write("blob.dat", std::string("\0\0needle\0", 9));
  // Plain text inside, so it is the extension that keeps this file out of the count.
  dir_.Write("lib.so", "needle");
  EXPECT_THAT(GrepOk(dir_.path(), "needle"), StartsWith("Found 1 matches in 1 files:"));
}

TEST_F(BuiltInGrepTest, SixHundredHitsShowFiveHundred) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "hit hit hit\n";
  dir_.Write("a.txt", content);
  const std::string text = GrepOk(dir_.path(), "hit");
  // The heading gives all the hits found, not the number shown.
  EXPECT_THAT(text, StartsWith("Found 600 matches in 1 files:"));
  EXPECT_THAT(text, EndsWith("\n[Results truncated: 500 of 600 matches shown. Narrow the regex or "
                             "the path to see the rest.]\n"));
  // The last hit shown is the 500th: line 167, its second hit.
  EXPECT_THAT(text, HasSubstr("   Line 167, Col 5: hit\n"));
  // The third hit of the same line is gone: the list is cut by hits, not by lines.
  EXPECT_THAT(text, Not(HasSubstr("   Line 167, Col 9: hit\n")));
}

TEST_F(BuiltInGrepTest, KeepsTheFirstHitsInPathOrderAcrossManyFiles) {
  // More files than workers, each with more hits than can be shown.
  for (int f = 0; f < 40; ++f) {
    std::string content;
    for (int i = 0; i < 60; ++i) content += "hit\n";
    // Two digits make the order of names equal to the order of numbers, on which the expected cut
    // rests.
    dir_.Write(fmt::format("f{:02}.txt", f), content);
  }
  const std::string text = GrepOk(dir_.path(), "hit");
  // 40 x 60 hits. The count covers files whose hits are not shown, so the search reads on after
  // the list is full.
  EXPECT_THAT(text, StartsWith("Found 2400 matches in 40 files:"));
  for (int f = 0; f < 8; ++f) EXPECT_THAT(text, HasSubstr(fmt::format("f{:02}.txt\n", f)));
  // Eight full files bring 480 hits, which leaves 20 for f08.txt and none for f09.txt, whichever
  // worker finishes first.
  EXPECT_THAT(text, HasSubstr("f08.txt\n   Line 1, Col 1: hit\n"));
  EXPECT_THAT(text, HasSubstr("   Line 20, Col 1: hit\n  18: hit\n  19: hit\n> 20: hit\n"));
  EXPECT_THAT(text, Not(HasSubstr("f09.txt")));
}

TEST_F(BuiltInGrepTest, FilePatternFiltersNames) {
  dir_.Write("a.go", "needle");
  dir_.Write("b.txt", "needle");
  EXPECT_THAT(GrepOk(dir_.path(), "needle", "*.go"), StartsWith("Found 1 matches in 1 files:"));
  // A malformed pattern is no error; it matches no name, so not one file is read.
  EXPECT_EQ(GrepOk(dir_.path(), "needle", "[unclosed"), "No matches found in 0 files.");
}

// Each call names the program to run: the real one, a script, or none for the built-in search. The
// cache lasts for the whole test, so two calls that compare searches need different arguments.
class RipgrepGrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_.Link("rg", "rg")) GTEST_SKIP() << "ripgrep is not installed";
  }
  base::Result<std::string> Grep(const std::string& rg, const std::string& args,
                                 const base::Context& ctx = base::Context::Background()) {
    GrepTool tool({.rg_binary = [rg] { return rg; }, .cache = &cache_});
    return tool.Execute(ctx, args);
  }
  ProgramDir programs_;  // the installed ripgrep
  ProgramDir fakes_;     // scripts standing in for it
  Tree dir_;
  SearchCache cache_;
};

TEST_F(RipgrepGrepTest, StopsAfterTheFileThatBringsFiveHundred) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += "hit\n";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir_.Write(name, content);
  auto text = Grep(programs_.Find("rg"), Args(dir_.path(), "hit"));
  ASSERT_THAT(text, IsOk());
  // The first file brings 300 hits and the second reaches 600, at whose end the parser cuts the
  // list to 500 and stops the program. Only counts are checked, since ripgrep may report the three
  // files in any order.
  EXPECT_THAT(*text, StartsWith("Found 500 matches in 2 files:"));
  EXPECT_THAT(*text, EndsWith("\n[Results truncated: showing the first 500 matches; more may "
                              "exist. Narrow the regex or the path to see the rest.]\n"));
}

TEST_F(RipgrepGrepTest, HonoursIgnoreFilesWhereTheBuiltInSearchDoesNot) {
  // ripgrep reads .gitignore only inside a git repository, and the presence of this folder makes
  // it one.
  dir_.Mkdir(".git");
  dir_.Write(".gitignore", "ignored.txt\n");
  dir_.Write("ignored.txt", "needle");
  dir_.Write("kept.txt", "needle");
  auto text = Grep(programs_.Find("rg"), Args(dir_.path(), "needle"));
  ASSERT_THAT(text, IsOk());
  EXPECT_THAT(*text, StartsWith("Found 1 matches in 1 files:"));
  EXPECT_THAT(*text, HasSubstr("kept.txt"));
  // The pattern lets both files through and is there to give a different cache key; without it the
  // answer stored by the call above would be returned.
  auto builtin = Grep("", Args(dir_.path(), "needle", "*.txt"));
  ASSERT_THAT(builtin, IsOk());
  EXPECT_THAT(*builtin, StartsWith("Found 2 matches in 2 files:"));
}

TEST_F(RipgrepGrepTest, ArgumentsAreAVectorAndModelValuesStayValues) {
  // Writes down its arguments one per line, so the exact list can be compared.
  fakes_.Script("rg", "printf '%s\\n' \"$@\" > \"" + fakes_.Path("args") + "\"; exit 1");
  // A regex that looks like an option and holds a shell command, and a pattern that looks like
  // ripgrep's option for running a program on each file.
  auto text = Grep(fakes_.Find("rg"), Args(dir_.path() + "/.", "-e$(touch pwned)", "--pre=sh"));
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text, "No matches found in 0 files.");  // exit status 1: nothing found
  // The regex arrives literally after "--" and the pattern as part of one "--glob=" argument, and
  // the "/." is cleaned off the path. Any change to RipgrepArgs must be made here too.
  EXPECT_EQ(search_testing::ReadAll(fakes_.Path("args")),
            "--json\n--no-messages\n--max-filesize\n8M\n--max-columns\n500\n"
            "--max-columns-preview\n-C\n2\n--glob\n"
            "!{__pycache__,build,dist,node_modules,out,target,vendor}\n"
            "--glob=--pre=sh\n--\n-e$(touch pwned)\n" +
                dir_.path() + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("pwned")));
}

TEST_F(RipgrepGrepTest, FailingRipgrepFallsBackToTheBuiltInSearch) {
  dir_.Write("a.txt", "needle");
  // Has no hit, and so tells the searches apart: ripgrep's count would be 1 file, the built-in one
  // is 2.
  dir_.Write("b.txt", "other");
  fakes_.Script("rg", "echo 'rg: broken' >&2; exit 2");
  auto text = Grep(fakes_.Find("rg"), Args(dir_.path(), "needle"));
  ASSERT_THAT(text, IsOk());
  EXPECT_THAT(*text, StartsWith("Found 1 matches in 2 files:"));  // the built-in count
}

TEST_F(RipgrepGrepTest, AnEndlessStreamIsStoppedAtTheCap) {
  // A stand-in that never stops writing files with hits.
  fakes_.Script("rg",
                "i=0; while true; do i=$((i+1)); "
                "echo '{\"type\":\"begin\",\"data\":{\"path\":{\"text\":\"f'$i'\"}}}'; "
                "for n in 1 2 3 4 5 6 7; do echo '{\"type\":\"match\",\"data\":{\"lines\":"
                "{\"text\":\"hit\\n\"},\"line_number\":'$n',\"submatches\":[{\"match\":"
                "{\"text\":\"hit\"},\"start\":0}]}}'; done; "
                "echo '{\"type\":\"end\",\"data\":{}}'; done");
  const auto start = std::chrono::steady_clock::now();
  auto text = Grep(fakes_.Find("rg"), Args(dir_.path(), "hit"));
  ASSERT_THAT(text, IsOk());
  // The script ends only when it is stopped, so without the parser's stop this call would not
  // return.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_THAT(*text, StartsWith("Found 500 matches in 72 files:"));  // 72 x 7 = 504
  // The 500th hit is the third of the 72nd file, with the lines after it as context.
  const size_t last_file = text->find(kPage + "f72\n");
  ASSERT_NE(last_file, std::string::npos);
  // Starts after the path line, "f72" and its line feed being 4 bytes, and looks for a fourth hit
  // heading in the last file.
  EXPECT_EQ(text->substr(last_file + kPage.size() + 4).find("Line 4,"), std::string::npos);
  EXPECT_THAT(*text, HasSubstr("   Line 3, Col 1: hit\n  1: hit\n  2: hit\n> 3: hit\n  4: hit\n"
                               "  5: hit\n\n[Results truncated"));
}

TEST_F(RipgrepGrepTest, CancelledWhileRipgrepRunsReturnsTheContextsError) {
  dir_.Write("a.txt", "needle");
  fakes_.Script("rg", "sleep 30");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The copy in the capture gives the thread its own handle for cancelling.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto text = Grep(fakes_.Find("rg"), Args(dir_.path(), "needle"), ctx);
  // Joined before the assertion: a failed ASSERT leaves the function, and destroying a thread that
  // is still joinable ends the process.
  canceller.join();
  ASSERT_THAT(text, Not(IsOk()));
  // The built-in search would have found the needle, so this error also shows that a cancelled run
  // does not fall back to it.
  EXPECT_TRUE(text.error().IsCanceled());
  // Far below the script's 30 seconds, so the program was stopped and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(GrepToolSharedCacheTest, RegistriesShareOneCache) {
  Tree dir;
  dir.Write("a.txt", "shared needle");
  auto first = InitDefaultRegistry();
  auto second = InitDefaultRegistry();
  auto grep1 = first->Get("grep");
  auto grep2 = second->Get("grep");
  ASSERT_TRUE(grep1 && grep2);
  // Two separate tool objects, so an equal answer further down can only come from a cache outside
  // them.
  EXPECT_NE(grep1->get(), grep2->get());
  auto before = (*grep1)->Execute(base::Context::Background(), Args(dir.path(), "shared needle"));
  ASSERT_THAT(before, IsOk());
  // A fresh search would now report two files. The second registry's tool still gives the first
  // answer, provided it is asked before the entry expires.
  dir.Write("b.txt", "shared needle");
  auto after = (*grep2)->Execute(base::Context::Background(), Args(dir.path(), "shared needle"));
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(*after, *before);
  EXPECT_THAT(*after, StartsWith("Found 1 matches in 1 files:"));
}

TEST(GrepToolDefinitionTest, NameDescriptionAndSchema) {
  auto tool = NewGrepTool();
  EXPECT_EQ(tool->Name(), "grep");
  EXPECT_EQ(tool->Description(),
            "Search for a regex pattern in files within a directory. Returns context-rich results "
            "with file paths, line numbers, and surrounding context. Powered by ripgrep (fast, "
            "respects .gitignore) when installed. Prefer this over reading whole files when "
            "looking for code. To find files by NAME, use glob instead.");
  // Compared as exact text, so the order of the keys and the spacing count as well as the content.
  EXPECT_EQ(
      tool->InputSchema(),
      R"js({"type":"object","properties":{"path":{"type":"string","description":"The directory to search in"},"regex":{"type":"string","description":"The regex pattern to search for"},"file_pattern":{"type":"string","description":"Optional glob pattern to filter files (e.g., '*.go')"}},"required":["path","regex"]})js");
}

}  // namespace
}  // namespace engine::tools
