// PDFs whose CJK fonts are named and not embedded, one per predefined CMap
// (testdata/make_cjk_pdfs.py): their text needs poppler's encoding tables,
// which Windows gets from the program itself, written below the data folder
// on first use. The data folders here have Chinese names, as the data folder
// in a Chinese user's profile does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/folder_link.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"
#include "engine/docparse/docparse.h"

namespace engine::docparse::pdf_data {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr bool kCarriesTables =
#ifdef _WIN32
    true;
#else
    false;
#endif

std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string TestData(const std::string& name) {
  return base::testing::SourcePath("engine/docparse/testdata/" + name);
}

// Names below `dir`, "/" between parts, sorted.
std::vector<std::string> Tree(const stdfs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = base::fs::Utf8FromPath(it->path().lexically_relative(dir));
    for (char& c : name) c = c == '\\' ? '/' : c;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The one version folder below `folder`'s "poppler-data" (its lock file
// aside), or "".
stdfs::path VersionFolder(const stdfs::path& folder) {
  std::vector<stdfs::path> found;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder / "poppler-data", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().native().starts_with('.')) found.push_back(it->path());
  }
  return found.size() == 1 ? found[0] : stdfs::path();
}

// Every test of this program reads PDFs with a fresh data folder, so that the
// first PDF any of them reads writes the tables, as on a first run.
base::testing::ScopedTempDir* program_folder = nullptr;

class ProgramDataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    program_folder = new base::testing::ScopedTempDir("zk-pdf-data");
    SetDataFolder(program_folder->path());
  }
  void TearDown() override {
    delete program_folder;
    program_folder = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const program_environment =
    ::testing::AddGlobalTestEnvironment(new ProgramDataFolder);

class DataFolder : public ::testing::Test {
 protected:
  DataFolder() { SetDataFolder(folder_); }
  ~DataFolder() override { SetDataFolder(program_folder->path()); }

  base::testing::ScopedTempDir dir_{"zk-pdf-data"};
  // A name no ANSI code page holds (U+20BB7 is beyond U+FFFF), as a
  // Chinese user's profile may have it.
  stdfs::path folder_ = dir_.path() / base::fs::PathFromUtf8("用户 𠮷田") / ".zendro-agent";
};

class CjkDocument : public DataFolder, public ::testing::WithParamInterface<std::string> {};

TEST_P(CjkDocument, ReadsAsItsExpectedText) {
  const std::string name = GetParam() + ".pdf";
  auto text = ParseDocument(TestData(name));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, ReadFile(base::fs::PathFromUtf8(TestData("expected/" + name + ".txt"))));
}

INSTANTIATE_TEST_SUITE_P(PredefinedCMaps, CjkDocument,
                         ::testing::Values("cjk_unigb_ucs2", "cjk_gbk_euc", "cjk_unicns_ucs2",
                                           "cjk_unijis_ucs2", "cjk_uniks_ucs2"));

// The first PDF writes the tables, whole and as poppler-data has them (their
// licence headers too).
TEST_F(DataFolder, FirstPdfWritesTheTables) {
  ASSERT_FALSE(stdfs::exists(folder_));
  ASSERT_TRUE(ParseDocument(TestData("cjk_unigb_ucs2.pdf")));
  if (!kCarriesTables) {
    EXPECT_FALSE(stdfs::exists(folder_));
    return;
  }
  stdfs::path version = VersionFolder(folder_);
  ASSERT_FALSE(version.empty()) << base::fs::Utf8FromPath(folder_);
  EXPECT_THAT(Tree(version), ElementsAre("cMap", "cMap/Adobe-CNS1", "cMap/Adobe-CNS1/UniCNS-UCS2-H",
                                         "cMap/Adobe-GB1", "cMap/Adobe-GB1/GBK-EUC-H",
                                         "cMap/Adobe-GB1/UniGB-UCS2-H", "cMap/Adobe-Japan1",
                                         "cMap/Adobe-Japan1/UniJIS-UCS2-H", "cMap/Adobe-Korea1",
                                         "cMap/Adobe-Korea1/UniKS-UCS2-H", "cidToUnicode",
                                         "cidToUnicode/Adobe-CNS1", "cidToUnicode/Adobe-GB1",
                                         "cidToUnicode/Adobe-Japan1", "cidToUnicode/Adobe-Korea1"));
  std::string cmap = ReadFile(version / "cMap" / "Adobe-GB1" / "UniGB-UCS2-H");
  EXPECT_THAT(cmap, StartsWith("%!PS-Adobe-3.0 Resource-CMap"));
  EXPECT_THAT(cmap, HasSubstr("Redistributions of source code must retain"));
  EXPECT_THAT(cmap, HasSubstr("/CMapName /UniGB-UCS2-H def"));
}

// The program's data folder holds the tables; whatever stands in their place
// at the first PDF (left by a crash or another build, or planted) gives way
// to them, and nothing reached through a link is touched.
TEST_F(DataFolder, WhatStandsInTheTablesPlaceGivesWay) {
  if (!kCarriesTables) GTEST_SKIP() << "the system's poppler-data holds the tables";
  // The program's own tables, as a first PDF writes them.
  ASSERT_TRUE(ParseDocument(TestData("cjk_unijis_ucs2.pdf")));
  const stdfs::path own = VersionFolder(folder_);
  ASSERT_FALSE(own.empty());
  const stdfs::path version = own.filename();
  const std::vector<std::string> tables = Tree(own);

  base::testing::ScopedTempDir dir("zk-pdf-data");
  const stdfs::path user = dir.path() / base::fs::PathFromUtf8("文档");
  dir.Write("文档/毕业论文.docx", "thesis");
  dir.Write("文档/课程/notes.txt", "notes");
  const std::vector<std::string> user_files = Tree(user);
  auto write = [](const stdfs::path& path, const std::string& data) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  };
  struct Case {
    const char* what;
    // In the data folder's "poppler-data" and the program's version folder
    // there; false: not possible here.
    std::function<bool(const stdfs::path& root, const stdfs::path& version)> plant;
    bool link = false;  // plants a link
  };
  const std::vector<Case> cases = {
      {"tables with other bytes at the sizes of the program's own",
       [&](const stdfs::path& root, const stdfs::path& planted) {
         for (const std::string& name : tables) {
           const stdfs::path table = own / base::fs::PathFromUtf8(name);
           if (stdfs::is_regular_file(table)) {
             write(planted / base::fs::PathFromUtf8(name),
                   std::string(stdfs::file_size(table), 'X'));
           }
         }
         return true;
       }},
      {"two tables missing",
       [&](const stdfs::path& root, const stdfs::path& planted) {
         stdfs::create_directories(root);
         stdfs::copy(own, planted, stdfs::copy_options::recursive);
         stdfs::remove(planted / "cMap" / "Adobe-GB1" / "UniGB-UCS2-H");
         return stdfs::remove(planted / "cidToUnicode" / "Adobe-GB1");
       }},
      {"poppler-data a link to the user's documents",
       [&](const stdfs::path& root, const stdfs::path& planted) {
         stdfs::create_directories(root.parent_path());
         return base::testing::MakeFolderLink(user, root);
       },
       true},
      {"a crashed writer's half-written temporary",
       [&](const stdfs::path& root, const stdfs::path& planted) {
         stdfs::path temporary = planted;
         temporary += ".tmp-Ab12Cd";
         write(temporary / "cMap" / "Adobe-GB1" / "UniGB-UCS2-H", "half");
         return true;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const stdfs::path folder = dir.path() / base::fs::PathFromUtf8(std::to_string(++n)) /
                               base::fs::PathFromUtf8("用户 𠮷田") / ".zendro-agent";
    const stdfs::path root = folder / "poppler-data";
    if (!c.plant(root, root / version)) {  // check-paths: version is a path
      std::cout << "skipped (no links here): " << c.what << "\n";
      continue;
    }
    SetDataFolder(folder);
    auto text = ParseDocument(TestData("cjk_unigb_ucs2.pdf"));
    EXPECT_EQ(Tree(user), user_files);
    // Where a link to a folder cannot be removed (Wine) it stays, and this
    // PDF is read without the tables.
    if (c.link && !base::testing::FolderLinksCanBeRemoved()) continue;
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, ReadFile(base::fs::PathFromUtf8(TestData("expected/cjk_unigb_ucs2.pdf.txt"))));
    EXPECT_EQ(VersionFolder(folder).filename(), version);
    EXPECT_EQ(Tree(folder / "poppler-data"), Tree(folder_ / "poppler-data"));
  }
}

// A newer build carries other tables: it writes its own version beside the
// old one and removes the old one.
TEST_F(DataFolder, OtherVersionsMakeWayForThisBuildsTables) {
  if (!kCarriesTables) GTEST_SKIP() << "the system's poppler-data holds the tables";
  const stdfs::path old_version = folder_ / "poppler-data" / "0123456789abcdef";
  stdfs::create_directories(old_version / "cMap" / "Adobe-GB1");
  std::ofstream(old_version / "cMap" / "Adobe-GB1" / "UniGB-UCS2-H") << "stale";

  auto text = ParseDocument(TestData("cjk_unicns_ucs2.pdf"));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_THAT(*text, StartsWith("細胞核儲存遺傳資訊。"));
  EXPECT_FALSE(stdfs::exists(old_version));
}

// Reads after the folder changes use the new one.
TEST_F(DataFolder, ANewFolderGetsTheTablesToo) {
  ASSERT_TRUE(ParseDocument(TestData("cjk_uniks_ucs2.pdf")));
  base::testing::ScopedTempDir second("zk-pdf-data");
  const stdfs::path next = second.path() / base::fs::PathFromUtf8("資料");
  SetDataFolder(next);
  auto text = ParseDocument(TestData("cjk_unijis_ucs2.pdf"));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_THAT(*text, StartsWith("光合成は光のエネルギーを使う。"));
  EXPECT_EQ(!VersionFolder(next).empty(), kCarriesTables);
}

}  // namespace
}  // namespace engine::docparse::pdf_data
