#include "engine/skills/skill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"

namespace engine::skills {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kFixtures = "testdata/skills";

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() : dir_("skills_test"), path_(dir_.path()) {}
  const fs::path& path() const { return path_; }
  std::string Write(const fs::path& rel, const std::string& text) const {
    // check-paths: rel is a path
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  base::testing::ScopedTempDir dir_;
  fs::path path_;
};

std::vector<std::string> Names(const std::vector<Skill>& skills) {
  std::vector<std::string> out;
  for (const Skill& s : skills) out.push_back(s.name);
  return out;
}

TEST(ParseSKILLTest, Table) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string text;
    std::string want_name;
    std::string want_description;
    bool want_disabled = false;
    std::string error = {};  // a fragment of the expected error
  };
  const std::string long_ascii(2000, 'd');
  // 1023 ASCII bytes, then a two-byte character across the 1024-byte limit.
  const std::string across = std::string(1023, 'e') + "\xc3\xa9" + "tail";
  const std::vector<Case> cases = {
      {"name and description", "---\nname: pdf\ndescription: Read PDFs.\n---\n", "pdf",
       "Read PDFs."},
      {"name from the folder", "---\ndescription: x\n---\n", "case-1", "x"},
      {"blank name falls back to the folder", "---\nname: \"  \"\ndescription: x\n---\n", "case-2",
       "x"},
      {"surrounding blanks removed", "---\nname: \" n \"\ndescription: \" d \"\n---\n", "n", "d"},
      {"disable with TRUE", "---\nname: a\ndescription: x\ndisable-model-invocation: TRUE\n---\n",
       "a", "x", true},
      {"disable with quoted true",
       "---\nname: a\ndescription: x\ndisable-model-invocation: 'true'\n---\n", "a", "x", true},
      {"yes does not disable", "---\nname: a\ndescription: x\ndisable-model-invocation: yes\n---\n",
       "a", "x", false},
      {"unknown keys ignored",
       "---\nname: a\nlicense: MIT\nallowed-tools: [read]\ndescription: x\n---\n", "a", "x"},
      {"long description cut to 1024 bytes", "---\nname: a\ndescription: " + long_ascii + "\n---\n",
       "a", long_ascii.substr(0, 1024)},
      {"cut never splits a character", "---\nname: a\ndescription: " + across + "\n---\n", "a",
       std::string(1023, 'e')},
      {"missing description", "---\nname: a\n---\n", "", "", false,
       "case-10/SKILL.md: missing description"},
      {"blank description", "---\nname: a\ndescription: \"\"\n---\n", "", "", false,
       "missing description"},
      {"byte-order mark", "\xef\xbb\xbf---\nname: a\ndescription: x\n---\n", "", "", false,
       "/SKILL.md: missing frontmatter (file must start with ---)"},
      {"unterminated", "---\nname: a\ndescription: x\n", "", "", false,
       "/SKILL.md: unterminated frontmatter (missing closing ---)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string path = tmp.Write("case-" + std::to_string(i) + "/SKILL.md", c.text);
    auto got = ParseSKILL(path);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_THAT(got.error().message(), StartsWith("skills: " + tmp.path().string())) << c.name;
      EXPECT_THAT(got.error().message(), HasSubstr(c.error)) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->name, c.want_name) << c.name;
    EXPECT_EQ(got->description, c.want_description) << c.name;
    EXPECT_EQ(got->disable_model_invocation, c.want_disabled) << c.name;
    // One separator throughout, the system's own.
    EXPECT_EQ(got->path, base::fs::PathFromUtf8(path).make_preferred().string()) << c.name;
    EXPECT_EQ(got->dir, base::fs::Utf8FromPath(tmp.path() /
                                               base::fs::PathFromUtf8("case-" + std::to_string(i))))
        << c.name;
  }
}

TEST(ParseSKILLTest, UnreadableFile) {
  auto got = ParseSKILL("/nonexistent/dir/SKILL.md");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "skills: read /nonexistent/dir/SKILL.md: open /nonexistent/dir/SKILL.md: no such file "
            "or directory");
}

TEST(DiscoverTest, FixtureRoots) {
  Discovery d = Discover({"", kFixtures + "/user", kFixtures + "/missing", kFixtures + "/builtin"});
  EXPECT_FALSE(d.error.has_value());
  // Malformed files are skipped, the hidden folder is not searched, the
  // built-in pdf is shadowed by the user's, nested skills are found.
  EXPECT_THAT(Names(d.skills), ElementsAre("docx", "notes", "pdf", "pdf-extras", "quiet"));
  const Skill& pdf = d.skills[2];
  EXPECT_EQ(pdf.description, "Read, fill and merge PDF files. Use when the user hands over a PDF.");
  EXPECT_EQ(pdf.path, fs::path(kFixtures + "/user/pdf/SKILL.md").make_preferred().string());
  EXPECT_EQ(pdf.dir, fs::path(kFixtures + "/user/pdf").make_preferred().string());
  EXPECT_EQ(d.skills[1].description, "Keep study notes tidy.\nOne note per chapter.");
  EXPECT_TRUE(d.skills[4].disable_model_invocation);
  EXPECT_FALSE(d.skills[0].disable_model_invocation);
}

TEST(DiscoverTest, RootOrderDecidesDuplicates) {
  Discovery d = Discover({kFixtures + "/builtin", kFixtures + "/user"});
  ASSERT_THAT(Names(d.skills), ElementsAre("docx", "notes", "pdf", "pdf-extras", "quiet"));
  EXPECT_EQ(d.skills[2].description, "The built-in PDF skill, shadowed by the user's.");
}

TEST(DiscoverTest, MissingRootIsNoError) {
  Discovery d = Discover({"/nonexistent/skills"});
  EXPECT_TRUE(d.skills.empty());
  EXPECT_FALSE(d.error.has_value());
}

TEST(DiscoverTest, RootThatCannotBeLookedAtIsReportedWithTheOthersSkills) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reports a path below a file as not found, a missing root";
#endif
  TempDir tmp;
  std::string file = tmp.Write("plain.txt", "x");
  Discovery d = Discover({file + "/skills", kFixtures + "/builtin", file + "/again"});
  ASSERT_TRUE(d.error.has_value());
  EXPECT_EQ(d.error->message(),
            "skills: stat " + file + "/skills: stat " + file + "/skills: not a directory");
  EXPECT_THAT(Names(d.skills), ElementsAre("docx", "pdf"));
}

TEST(DiscoverTest, DepthLimitAndRootItself) {
  TempDir tmp;
  const std::string skill = "---\ndescription: d\n---\n";
  tmp.Write("SKILL.md", "---\nname: root\ndescription: d\n---\n");
  fs::path deep;
  for (int i = 1; i <= 17; ++i) deep /= base::fs::PathFromUtf8("d" + std::to_string(i));
  // A folder 16 levels below the root is searched; 17 levels is too deep.
  tmp.Write(deep.parent_path() / "SKILL.md", skill);
  tmp.Write(deep / "SKILL.md", skill);
  Discovery d = Discover({tmp.path().string()});
  EXPECT_THAT(Names(d.skills), ElementsAre("d16", "root"));
}

TEST(DiscoverTest, LinkCycleEndsAndLinkedFoldersAreVisitedOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  TempDir tmp;
  tmp.Write("a/SKILL.md", "---\nname: a\ndescription: d\n---\n");
  fs::create_directory_symlink(tmp.path(), tmp.path() / "a" / "loop");
  fs::create_directory_symlink(tmp.path() / "a", tmp.path() / "b");
  Discovery d = Discover({tmp.path().string()});
  ASSERT_THAT(Names(d.skills), ElementsAre("a"));
  EXPECT_EQ(d.skills[0].path, (tmp.path() / "a" / "SKILL.md").string());
}

TEST(SectionTest, ListsSkillsThatTheModelMayUse) {
  EXPECT_EQ(Section({}), "");
  EXPECT_EQ(Section({{.name = "q", .description = "d", .disable_model_invocation = true}}), "");
  const std::vector<Skill> skills = {
      {.name = "pdf", .description = "Read PDFs.\nUse  when\t asked.", .path = "/s/pdf/SKILL.md"},
      {.name = "quiet",
       .description = "hidden",
       .path = "/s/quiet/SKILL.md",
       .disable_model_invocation = true},
      {.name = "notes", .description = "Notes \xe3\x80\x80 tidy", .path = "/s/notes/SKILL.md"},
  };
  EXPECT_EQ(Section(skills),
            "\n\nSKILLS\n\n"
            "Skills are instruction files (SKILL.md) for specific kinds of work. Each skill below "
            "gives its name, what it is for and where its SKILL.md file lies.\n\n"
            "When the user's request matches a skill's description, call `read` on that SKILL.md "
            "path and follow its instructions. Load skills on demand, when a request needs them, "
            "not all upfront. Files that a skill refers to (scripts, references, assets) are "
            "relative to the skill's folder.\n"
            "\n- pdf: Read PDFs. Use when asked.\n  SKILL.md: /s/pdf/SKILL.md\n"
            "\n- notes: Notes tidy\n  SKILL.md: /s/notes/SKILL.md\n");
}

}  // namespace
}  // namespace engine::skills
