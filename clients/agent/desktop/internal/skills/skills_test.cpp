#include "clients/agent/desktop/internal/skills/skills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "engine/skills/skill.h"

namespace desktop::skills {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::vector<std::string> kBuiltinNames = {"anydoc",
                                                "knowledge-base",
                                                "officecli",
                                                "past-paper-workflow",
                                                "pastpaper-figures",
                                                "pdfcpu",
                                                "question-authoring",
                                                "syllabus-structure",
                                                "teacher-application-review",
                                                "typst"};

std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Embedded(std::string_view rel) {
  const base::embed::File* f = internal::EmbeddedFiles().Find(std::string("builtin/") += rel);
  return f == nullptr ? std::string() : std::string(f->Data());
}

class SkillFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_dir_.path();
    data_ = root_ / "data";
    stdfs::create_directories(data_);
  }

  FolderOptions Options() {
    FolderOptions options;
    options.data_dir = [this]() -> base::Result<stdfs::path> { return data_; };
    options.warn = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      warnings_.emplace_back(line);
    };
    return options;
  }
  Folders Make() { return Folders(Options()); }

  std::vector<std::string> warnings() {
    std::lock_guard lock(mu_);
    return warnings_;
  }
  stdfs::path builtin() const { return data_ / "skills-builtin"; }
  stdfs::path user() const { return data_ / "skills"; }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"skills_test"};

  stdfs::path root_;
  stdfs::path data_;
  std::mutex mu_;
  std::vector<std::string> warnings_;
};

TEST_F(SkillFoldersTest, FirstCallCreatesBothFoldersAndWritesTheBuiltinSkills) {
  auto roots = Make().Roots();
  ASSERT_THAT(roots, IsOk());
  EXPECT_THAT(*roots, ElementsAre(user().string(), builtin().string()));
  EXPECT_TRUE(stdfs::is_directory(user()));
  EXPECT_THAT(warnings(), IsEmpty());

  std::vector<std::string> folders;
  for (const auto& entry : stdfs::directory_iterator(builtin())) {
    folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, kBuiltinNames);

  size_t files = 0;
  for (const base::embed::File& f : internal::EmbeddedFiles().files()) {
    std::string rel(f.Path().substr(std::string_view("builtin/").size()));
    stdfs::path written = builtin() / rel;
    EXPECT_EQ(ReadFile(written), f.Data()) << rel;
#ifndef _WIN32
    EXPECT_EQ(stdfs::status(written).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                  stdfs::perms::others_read)
        << rel;
#endif
    ++files;
  }
  EXPECT_GE(files, 14u);
  for (const char* extra :
       {"pastpaper-figures/references/tuning.md", "pastpaper-figures/scripts/figure_bake.py",
        "pastpaper-figures/scripts/export_figures.py",
        "pastpaper-figures/scripts/verify_crops.py"}) {
    EXPECT_TRUE(stdfs::is_regular_file(builtin() / extra)) << extra;
  }
}

TEST_F(SkillFoldersTest, EveryEmbeddedSkillParsesWithTheEnginesParser) {
  ASSERT_THAT(Make().Roots(), IsOk());
  std::vector<std::string> parsed;
  for (const base::embed::File& f : internal::EmbeddedFiles().files()) {
    std::string_view path = f.Path();
    if (!path.ends_with("/SKILL.md")) continue;
    stdfs::path file =
        builtin() / base::fs::PathFromUtf8(path.substr(std::string_view("builtin/").size()));
    auto skill = engine::skills::ParseSKILL(file.string());
    ASSERT_THAT(skill, IsOk()) << path;
    EXPECT_EQ(skill->name, file.parent_path().filename().string()) << "name equals its folder";
    EXPECT_GE(skill->description.size(), 80u) << path << ": say what it is for and when";
    EXPECT_LE(skill->description.size(), engine::skills::kMaxDescriptionBytes) << path;
    EXPECT_FALSE(skill->disable_model_invocation) << path;
    parsed.push_back(skill->name);
  }
  EXPECT_EQ(parsed, kBuiltinNames);

  auto found = engine::skills::Discover({builtin().string()});
  EXPECT_FALSE(found.error.has_value());
  EXPECT_EQ(found.skills.size(), kBuiltinNames.size());
}

TEST_F(SkillFoldersTest, BuiltinFolderMirrorsTheEmbeddedCopies) {
  Folders folders = Make();
  ASSERT_THAT(folders.Roots(), IsOk());
  WriteFile(builtin() / "typst/SKILL.md", "edited by the user");
  stdfs::remove(builtin() / "pdfcpu/SKILL.md");
  WriteFile(builtin() / "typst/notes.txt", "added");
  WriteFile(builtin() / "new-skill/SKILL.md", "---\nname: new\ndescription: added\n---\n");
  stdfs::create_directories(builtin() / "empty-folder");

  ASSERT_THAT(folders.Roots(), IsOk());
  EXPECT_EQ(ReadFile(builtin() / "typst/SKILL.md"), Embedded("typst/SKILL.md"));
  EXPECT_EQ(ReadFile(builtin() / "pdfcpu/SKILL.md"), Embedded("pdfcpu/SKILL.md"));
  EXPECT_FALSE(stdfs::exists(builtin() / "typst/notes.txt"));
  EXPECT_FALSE(stdfs::exists(builtin() / "new-skill/SKILL.md"));
  EXPECT_TRUE(stdfs::is_directory(builtin() / "new-skill")) << "folders stay";
  EXPECT_TRUE(stdfs::is_directory(builtin() / "empty-folder"));
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(SkillFoldersTest, LinksAreNeverFollowed) {
  ASSERT_THAT(Make().Roots(), IsOk());
  // Outside data that links inside the built-in folder point to.
  stdfs::path outside = root_ / "outside";
  WriteFile(outside / "precious.txt", "keep me");
  WriteFile(outside / "SKILL.md", "the user's own file");
  WriteFile(root_ / "bashrc", "also keep me");

  // A link where no built-in file belongs: left alone, and not walked into.
  // Windows lets few users make links (and Wine none).
  std::error_code link_error;
  stdfs::create_directory_symlink(outside, builtin() / "my-link", link_error);
  if (link_error) GTEST_SKIP() << "no links here: " << link_error.message();
  // A link where a built-in folder belongs.
  ASSERT_TRUE(base::fs::RemoveAll(builtin() / "typst").has_value());
  stdfs::create_directory_symlink(outside, builtin() / "typst");
  // A link where a built-in file belongs.
  stdfs::remove(builtin() / "anydoc/SKILL.md");
  stdfs::create_symlink(root_ / "bashrc", builtin() / "anydoc/SKILL.md");

  ASSERT_THAT(Make().Roots(), IsOk());
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFile(outside / "SKILL.md"), "the user's own file");
  EXPECT_EQ(ReadFile(root_ / "bashrc"), "also keep me");
  EXPECT_TRUE(stdfs::is_symlink(builtin() / "my-link"));

  EXPECT_FALSE(stdfs::is_symlink(builtin() / "typst"));
  EXPECT_EQ(ReadFile(builtin() / "typst/SKILL.md"), Embedded("typst/SKILL.md"));
  EXPECT_FALSE(stdfs::is_symlink(builtin() / "anydoc/SKILL.md"));
  EXPECT_EQ(ReadFile(builtin() / "anydoc/SKILL.md"), Embedded("anydoc/SKILL.md"));
}

TEST_F(SkillFoldersTest, BuiltinFolderItselfALinkIsReplacedNotFollowed) {
  stdfs::path outside = root_ / "elsewhere";
  WriteFile(outside / "keep.txt", "mine");
  std::error_code link_error;
  stdfs::create_directory_symlink(outside, builtin(), link_error);
  if (link_error) GTEST_SKIP() << "no links here: " << link_error.message();
  ASSERT_THAT(Make().Roots(), IsOk());
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "mine");
  EXPECT_FALSE(stdfs::exists(outside / "typst"));
  EXPECT_TRUE(stdfs::is_regular_file(builtin() / "typst/SKILL.md"));
}

// A data folder below a user folder named in any script: the roots and the
// skills' paths are UTF-8 text of the real folders.
TEST_F(SkillFoldersTest, NonAsciiDataFolder) {
  data_ = root_ / base::fs::PathFromUtf8("Zoë 李雷") / "zendro-agent";
  stdfs::create_directories(data_);
  WriteFile(user() / "mine/SKILL.md", "---\nname: mine\ndescription: Notes of my own.\n---\n");
  auto roots = Make().Roots();
  ASSERT_THAT(roots, IsOk());
  EXPECT_THAT(*roots,
              ElementsAre(base::fs::Utf8FromPath(user()), base::fs::Utf8FromPath(builtin())));
  std::vector<SkillInfo> list = Make().List();
  ASSERT_EQ(list.size(), kBuiltinNames.size() + 1);
  for (const SkillInfo& info : list) {
    const stdfs::path root = info.name == "mine" ? user() : builtin();
    EXPECT_EQ(info.source, info.name == "mine" ? "user" : "builtin") << info.name;
    EXPECT_THAT(info.path, StartsWith(base::fs::Utf8FromPath(root))) << info.name;
    EXPECT_TRUE(stdfs::exists(base::fs::PathFromUtf8(info.path))) << info.path;
  }
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(SkillFoldersTest, UserSkillOfTheSameNameWins) {
  WriteFile(user() / "typst/SKILL.md",
            "---\nname: typst\ndescription: My own way of writing Typst.\n---\nbody\n");
  WriteFile(user() / "notes/helper/SKILL.md",
            "---\nname: my-helper\ndescription: Something of my own.\n---\n");
  std::vector<SkillInfo> list = Make().List();
  ASSERT_EQ(list.size(), kBuiltinNames.size() + 1);
  for (const SkillInfo& info : list) {
    EXPECT_FALSE(info.enabled);
    if (info.name == "typst" || info.name == "my-helper") {
      EXPECT_EQ(info.source, "user") << info.name;
      EXPECT_THAT(info.path, StartsWith(user().string())) << info.name;
    } else {
      EXPECT_EQ(info.source, "builtin") << info.name;
      EXPECT_THAT(info.path, StartsWith(builtin().string())) << info.name;
    }
  }
  auto typst = std::find_if(list.begin(), list.end(), [](auto& i) { return i.name == "typst"; });
  EXPECT_EQ(typst->description, "My own way of writing Typst.");
  EXPECT_TRUE(
      std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST_F(SkillFoldersTest, UnwritableBuiltinFolderOnlyWarns) {
  ASSERT_THAT(Make().Roots(), IsOk());
  // A folder where a built-in file belongs cannot be replaced by the file.
  stdfs::remove(builtin() / "anydoc/SKILL.md");
  WriteFile(builtin() / "anydoc/SKILL.md/inside.txt", "x");
  WriteFile(builtin() / "stray.txt", "not cleaned after a failed write");

  auto roots = Make().Roots();
  ASSERT_THAT(roots, IsOk());
  EXPECT_THAT(*roots, ElementsAre(user().string(), builtin().string()));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("warning: builtin skills not materialized: skills: write "
                                        "anydoc/SKILL.md: "));
  EXPECT_TRUE(warnings()[0].ends_with("\n"));
  EXPECT_TRUE(stdfs::exists(builtin() / "stray.txt"));
  // The other skills on disk stay usable.
  EXPECT_FALSE(Make().List().empty());
}

TEST_F(SkillFoldersTest, NoEmbeddedSkills) {
  FolderOptions options = Options();
  options.builtin = base::embed::FileSet();
  auto roots = Folders(options).Roots();
  ASSERT_THAT(roots, IsOk());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "warning: builtin skills not materialized: skills: no embedded builtin skills\n");
}

TEST_F(SkillFoldersTest, DataFolderUnavailable) {
  FolderOptions options = Options();
  options.data_dir = []() -> base::Result<stdfs::path> {
    return base::Fail("home folder not found");
  };
  Folders folders(options);
  EXPECT_EQ(folders.UserDir(), "");
  auto roots = folders.Roots();
  ASSERT_THAT(roots, Not(IsOk()));
  EXPECT_EQ(roots.error().message(), "home folder not found");
  EXPECT_THAT(folders.List(), IsEmpty());
  EXPECT_EQ(Make().UserDir(), user().string());
}

TEST_F(SkillFoldersTest, UserFolderThatCannotBeCreatedFails) {
  WriteFile(data_ / "blocker", "a file");
  FolderOptions options = Options();
  options.data_dir = [this]() -> base::Result<stdfs::path> { return data_ / "blocker"; };
  auto roots = Folders(options).Roots();
  ASSERT_THAT(roots, Not(IsOk()));
  EXPECT_THAT(roots.error().message(), StartsWith("skills: create user dir: "));
}

TEST_F(SkillFoldersTest, ConcurrentCallsAgree) {
  Folders folders = Make();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(folders.Roots().has_value());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_EQ(ReadFile(builtin() / "typst/SKILL.md"), Embedded("typst/SKILL.md"));
}

TEST(IsUnderTest, Table) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  for (const Case& c : {
           Case{"/d/skills-builtin/typst/SKILL.md", "/d/skills-builtin", true},
           Case{"/d/skills-builtin", "/d/skills-builtin", true},
           Case{"/d/skills-builtin/", "/d/skills-builtin", true},
           Case{"/d/skills-builtin-old/x/SKILL.md", "/d/skills-builtin", false},
           Case{"/d/skills/typst/SKILL.md", "/d/skills-builtin", false},
           Case{"/d", "/d/skills-builtin", false},
           Case{"/d/skills-builtin/../skills/x", "/d/skills-builtin", false},
           Case{"/d/skills-builtin/..x/SKILL.md", "/d/skills-builtin", true},
           Case{"relative/SKILL.md", "/d/skills-builtin", false},
       }) {
    EXPECT_EQ(IsUnder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(SkillInfoJsonTest, KeysInOrder) {
  SkillInfo info{.name = "typst", .description = "d <x>", .path = "/p", .source = "builtin"};
  EXPECT_EQ(base::json::Write(ToJson(std::vector<SkillInfo>{info})),
            R"([{"name":"typst","description":"d \u003cx\u003e","path":"/p","source":"builtin",)"
            R"("enabled":false}])");
}

TEST(MaterializeTest, OnlyFilesUnderBuiltinCount) {
  static constexpr unsigned char kText[] = "x";
  static constexpr base::embed::File kFiles[] = {{"builtin", kText, 1}, {"other/a", kText, 1}};
  auto status = Materialize(base::embed::FileSet(kFiles), "/nonexistent-skills-target");
  ASSERT_THAT(status, Not(IsOk()));
  EXPECT_EQ(status.error().message(), "skills: no embedded builtin skills");
}

}  // namespace
}  // namespace desktop::skills
