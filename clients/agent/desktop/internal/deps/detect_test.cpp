#include "clients/agent/desktop/internal/deps/detect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/fs/utf8_path.h"
#include "base/process/look_path.h"
#include "base/testing/temp_dir.h"
#include "base/text/utf8.h"

namespace desktop::deps {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A dependency of the table by its id.
const Dependency& Known(const std::string& id) { return *FindDependency(Dependencies(), id); }

// A private search path holding links to real programs and small scripts.
class DetectTest : public ::testing::Test {
 protected:
  bool Link(const std::string& name, const std::string& target) {
    if (!fs::exists(target)) return false;
    fs::create_symlink(target, bin_.path() / base::fs::PathFromUtf8(name));
    return true;
  }
  void Script(const std::string& name, const std::string& body) {
    fs::path p = bin_.path() / base::fs::PathFromUtf8(name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }
  Detection Run(const Dependency& dep, std::chrono::milliseconds timeout = 5s) {
    std::string path = bin_.path().string();
    LookPathFunc look = [path](std::string_view n) { return base::process::LookPath(n, path); };
    return Detect(dep, look, runner_, timeout);
  }

  base::testing::ScopedTempDir bin_{"zk_detect"};
  ProcessRunner runner_;
};

TEST_F(DetectTest, RealPrograms) {
  ASSERT_TRUE(Link("python3", "/usr/bin/python3"));
  ASSERT_TRUE(Link("rg", "/usr/bin/rg")) << "install ripgrep (scripts/deps)";
  ASSERT_TRUE(Link("fd", "/usr/bin/fdfind")) << "install fd-find (scripts/deps)";
  bool have_node = Link("node", "/usr/bin/node");

  Detection python = Run(Known("python"));  // "python" is absent, "python3" is found
  EXPECT_TRUE(python.installed);
  EXPECT_TRUE(std::regex_match(python.version, std::regex(R"(3\.\d+\.\d+)"))) << python.version;

  Detection rg = Run(Known("ripgrep"));
  EXPECT_TRUE(rg.installed);
  EXPECT_TRUE(rg.version.starts_with("ripgrep ")) << rg.version;

  Detection fd = Run(Known("fd"));
  EXPECT_TRUE(fd.installed);
  EXPECT_TRUE(std::regex_match(fd.version, std::regex(R"(fd(find)? \d+\.\d+\.\d+)"))) << fd.version;

  if (have_node) {
    Detection node = Run(Known("node"));
    EXPECT_TRUE(node.installed);
    EXPECT_TRUE(node.version.starts_with("v")) << node.version;
  }

  EXPECT_FALSE(Run(Known("typst")).installed);
  EXPECT_FALSE(Run(Known("anydoc")).installed);
}

TEST_F(DetectTest, FailingCheckMeansNotInstalledAndNoLaterNameIsTried) {
  ASSERT_TRUE(Link("python3", "/usr/bin/python3"));
  Script("python", "echo 'broken interpreter'; exit 1");
  EXPECT_EQ(Run(Known("python")).installed, false);
}

TEST_F(DetectTest, VersionProbeOutcomes) {
  struct Case {
    const char* body;
    bool installed;
    const char* version;
  } cases[] = {
      {"echo 'typst 0.12.0 (abc)'; echo second line", true, "typst 0.12.0 (abc)"},
      {"exit 0", true, ""},                                                     // silent
      {"echo 'error: unknown flag' >&2; exit 2", true, "error: unknown flag"},  // failed, printed
      {"exit 3", true, ""},                                                     // failed, silent
      {"printf '\\n\\n   v1.2.3  \\r\\nmore\\n'", true, "v1.2.3"},
  };
  for (const Case& c : cases) {
    Script("typst", c.body);
    Detection d = Run(Known("typst"));
    EXPECT_EQ(d.installed, c.installed) << c.body;
    EXPECT_EQ(d.version, c.version) << c.body;
    fs::remove(bin_.path() / "typst");
  }
}

TEST_F(DetectTest, PdfcpuIsProbedWithVersionWithoutDashes) {
  Script("pdfcpu", "echo \"args: $*\"");
  EXPECT_EQ(Run(Known("pdfcpu")).version, "args: version");
}

TEST_F(DetectTest, SlowProbesAreCutOffByTheTimeout) {
  Script("typst", "sleep 30");
  auto start = std::chrono::steady_clock::now();
  Detection d = Run(Known("typst"), 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(d.installed);  // a version probe that failed silently
  EXPECT_EQ(d.version, "");

  Script("python", "sleep 30");
  EXPECT_FALSE(Run(Known("python"), 200ms).installed);  // a strict check that failed
}

TEST_F(DetectTest, LongLineVersionIsCutAtACharacterBoundary) {
  Script("rg", "i=0; while [ $i -lt 3000 ]; do printf '版'; i=$((i+1)); done; echo");
  Detection d = Run(Known("ripgrep"));
  EXPECT_TRUE(d.installed);
  EXPECT_EQ(d.version.size(), 78u);  // 26 three-byte characters
  EXPECT_TRUE(base::text::IsValidUtf8(d.version));
}

TEST(VersionFromOutputTest, FirstLineTrimmedAndCut) {
  EXPECT_EQ(VersionFromOutput("  1.0\n2.0"), "1.0");
  EXPECT_EQ(VersionFromOutput(""), "");
  EXPECT_EQ(VersionFromOutput(std::string(100, 'a')), std::string(80, 'a'));
  EXPECT_EQ(VersionFromOutput(std::string(79, 'a') + "é"), std::string(79, 'a'));
}

}  // namespace
}  // namespace desktop::deps
