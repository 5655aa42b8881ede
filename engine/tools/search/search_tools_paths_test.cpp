// glob and grep on the forms of paths a user's system gives them, through
// the built-in walk and search: on Windows both separators, drive letters
// and folder names in another case; everywhere long paths and non-ASCII
// names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "engine/tools/file/file_tools_testing.h"
#include "engine/tools/search/glob_tool.h"
#include "engine/tools/search/grep_tool.h"
#include "engine/tools/search/search_cache.h"

namespace engine::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test writes real files into a temporary folder, then passes folder strings to Glob and
// Grep, which wrap them in JSON arguments and run the tool's Execute. Both helpers build a new
// tool for every call, so the searches of one test share only the files under dir_. One test
// expects every spelling of a folder to lead to the same single file, the other expects one error
// prefix for folders that do not exist.
class SearchToolsPathsTest : public ::testing::Test {
 protected:
  base::Result<std::string> Glob(const std::string& path, const std::string& pattern) {
    base::json::Value args = base::json::Value::MakeObject({{"path", path}, {"pattern", pattern}});
    // Empty text stands for a program that is not installed, so the result does not depend on the
    // machine having one.
    GlobTool tool({.fd_binary = [] { return std::string(); }});
    return tool.Execute(base::Context::Background(), base::json::Write(args));
  }
  base::Result<std::string> Grep(const std::string& path, const std::string& regex) {
    base::json::Value args = base::json::Value::MakeObject({{"path", path}, {"regex", regex}});
    // Declared before the tool, which holds its address, so it is destroyed after it. A fresh
    // cache also keeps one case from being answered with another's results.
    SearchCache cache;
    GrepTool tool({.rg_binary = [] { return std::string(); }, .cache = &cache});
    return tool.Execute(base::Context::Background(), base::json::Write(args));
  }

  testing::TempDir dir_;
};

TEST_F(SearchToolsPathsTest, GlobAndGrepTakeEveryFormOfAFolder) {
  // Two names of 150 and a separator make 301 characters, while each name stays below the usual
  // limit of 255 for a single one.
  const std::string long_folder = std::string(150, 'l') + "/" + std::string(150, 'm');
  dir_.Write("tree/sub/notes.txt", "first\nthe needle\n");
  // Matches neither the glob nor the regex, so the counts of 1 below also show that it was
  // filtered out.
  dir_.Write("tree/other.md", "no match here\n");
  dir_.Write(long_folder + "/deep.txt", "a needle far down\n");
  dir_.Write("\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.txt", "needle\n");
  struct Case {
    const char* name;
    std::string folder;
    std::string file;  // the one file glob "*.txt" and grep "needle" find
  };
  const std::string root = dir_.path();
  std::vector<Case> cases = {
      {"as given", root + "/tree", "notes.txt"},
      {"dot parts", root + "/./tree/sub/..", "notes.txt"},
      {"trailing separator", root + "/tree/", "notes.txt"},
      {"past 300 characters", root + "/" + long_folder, "deep.txt"},
      {"non-ASCII names", root + "/\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5.txt"},
  };
#ifdef _WIN32
  std::string generic = root;
  std::replace(generic.begin(), generic.end(), '\\', '/');
  std::string backslashed = root;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string lower_drive = backslashed;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values.
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
  cases.push_back({"forward slashes", generic + "/tree", "notes.txt"});
  cases.push_back({"backslashes", backslashed + "\\tree", "notes.txt"});
  cases.push_back({"mixed separators", generic + "\\tree/sub\\", "notes.txt"});
  cases.push_back({"lower-case drive letter", lower_drive + "\\tree", "notes.txt"});
  cases.push_back({"folder in another case", backslashed + "\\TREE\\Sub", "notes.txt"});
#endif
  // Index 3 is the long folder; the Windows cases are appended after it, so it keeps its place.
  ASSERT_GT(cases[3].folder.size() + cases[3].file.size(), 300u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> globbed = Glob(c.folder, "*.txt");
    ASSERT_TRUE(globbed) << globbed.error().message();
    EXPECT_THAT(*globbed, StartsWith("Found 1 files:\n"));
    // The line feed pins the name to the end of its line, while the folder part before it may take
    // any form.
    EXPECT_THAT(*globbed, HasSubstr(c.file + "\n"));

    base::Result<std::string> grepped = Grep(c.folder, "needle");
    ASSERT_TRUE(grepped) << grepped.error().message();
    EXPECT_THAT(*grepped, StartsWith("Found 1 matches in "));
    EXPECT_THAT(*grepped, HasSubstr(c.file + "\n"));
    EXPECT_THAT(*grepped, HasSubstr("needle"));
  }
}

TEST_F(SearchToolsPathsTest, AMissingFolderIsNotFoundInEveryForm) {
  std::vector<std::string> missing = {dir_.Path("absent"), dir_.Path("absent/deeper/")};
#ifdef _WIN32
  missing.push_back(dir_.path() + "\\absent\\x");
#endif
  for (const std::string& path : missing) {
    SCOPED_TRACE(path);
    // The pattern matches any name, so only the missing folder can cause the failure.
    base::Result<std::string> globbed = Glob(path, "*");
    ASSERT_FALSE(globbed);
    EXPECT_THAT(globbed.error().message(), StartsWith("path not found: "));
    base::Result<std::string> grepped = Grep(path, "x");
    ASSERT_FALSE(grepped);
    EXPECT_THAT(grepped.error().message(), StartsWith("path not found: "));
  }
}

}  // namespace
}  // namespace engine::tools
