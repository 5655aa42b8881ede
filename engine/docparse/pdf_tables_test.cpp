#include "engine/docparse/pdf_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/testing/folder_link.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse::internal {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::HasValue;
using ::base::testing::IsOk;
using ::base::testing::MakeFolderLink;
using ::testing::Not;

const testing::Members kTables = {
    {"cMap/Adobe-GB1/UniGB-UCS2-H", "%!PS-Adobe-3.0 Resource-CMap gb"},
    {"cMap/Adobe-Japan1/UniJIS-UCS2-H", "%!PS-Adobe-3.0 Resource-CMap jis"},
    {"cidToUnicode/Adobe-GB1", std::string(64, 'g')},
};

// Files below `dir` with their contents, "/" between parts; a link is
// listed as "-> link", never entered.
std::map<std::string, std::string> Contents(const stdfs::path& dir) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = base::fs::Utf8FromPath(it->path().lexically_relative(dir));
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto status = it->symlink_status();
    if (stdfs::is_symlink(status)) {
      found[name] = "-> link";
      it.disable_recursion_pending();
    } else if (stdfs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      found[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return found;
}

// The tables' files, as their folder holds them.
std::map<std::string, std::string> TableFiles() { return {kTables.begin(), kTables.end()}; }

// What `root` holds once the tables are in place: the tables below their
// version, and the lock file.
std::map<std::string, std::string> Installed(const std::string& version) {
  std::map<std::string, std::string> expected{{".lock", ""}};
  for (const auto& [name, data] : kTables) expected[version + "/" + name] = data;
  return expected;
}

class PdfTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tables = PdfTables::FromArchive(archive_);
    ASSERT_TRUE(tables) << tables.error().message();
    tables_.emplace(std::move(*tables));
    // A user's own folder with a user's files, which nothing here may touch.
    dir_.Write("user/毕业论文.docx", "thesis");
    dir_.Write("user/课程/notes.txt", "notes");
    dir_.Write("user/cMap/Adobe-GB1/UniGB-UCS2-H", "%!PS-Adobe-3.0 Resource-CMap gb");
  }

  std::string Version() const { return tables_->version(); }
  stdfs::path Target() const { return root_ / Version(); }
  std::map<std::string, std::string> UserFiles() const { return Contents(dir_.Path("user")); }

  base::testing::ScopedTempDir dir_{"zk-pdf-tables"};
  const stdfs::path user_ = dir_.Path("user");
  stdfs::path root_ = dir_.path() / base::fs::PathFromUtf8("用户 张三") / "poppler-data";
  const std::string archive_ = testing::MakeZip(kTables);
  std::optional<PdfTables> tables_;
};

// Whatever stands at the tables' place beforehand, the install leaves the
// program's own tables whole and nothing else, and never reaches through a
// link into the user's files. Where a link to a folder cannot be removed
// (Wine), a link in the way fails the install, and still nothing is reached
// through it.
TEST_F(PdfTablesTest, LeavesExactlyTheTablesWhateverWasThere) {
  struct Case {
    const char* what;
    std::function<bool()> plant;  // false: not possible here
    bool link = false;            // plants a link
  };
  auto write = [](const stdfs::path& path, const std::string& data) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    return true;
  };
  auto whole = [&] {
    for (const auto& [name, data] : kTables) write(Target() / base::fs::PathFromUtf8(name), data);
  };
  const std::vector<Case> cases = {
      {"nothing", [] { return true; }},
      {"tables of the same sizes with other bytes",
       [&] {
         for (const auto& [name, data] : kTables) {
           write(Target() / base::fs::PathFromUtf8(name), std::string(data.size(), 'X'));
         }
         return true;
       }},
      {"a table of another size",
       [&] {
         whole();
         return write(Target() / "cidToUnicode/Adobe-GB1", "short");
       }},
      {"two tables missing",
       [&] {
         whole();
         stdfs::remove(Target() / "cMap/Adobe-GB1/UniGB-UCS2-H");
         return stdfs::remove(Target() / "cidToUnicode/Adobe-GB1");
       }},
      {"an extra table and folder",
       [&] {
         whole();
         write(Target() / "cidToUnicode/Adobe-Other", "x");
         return write(Target() / "cMap/Other/x", "x");
       }},
      {"a link inside the tables to a folder holding the right table",
       [&] {
         whole();
         (void)base::fs::RemoveAll(Target() / "cMap/Adobe-GB1");
         return MakeFolderLink(user_ / "cMap/Adobe-GB1", Target() / "cMap/Adobe-GB1");
       },
       true},
      {"the version folder a link to the user's folder",
       [&] {
         stdfs::create_directories(root_);
         return MakeFolderLink(user_, Target());
       },
       true},
      {"poppler-data a link to the user's folder",
       [&] {
         stdfs::create_directories(root_.parent_path());
         return MakeFolderLink(user_, root_);
       },
       true},
      {"poppler-data a file", [&] { return write(root_, "x"); }},
      {"the lock file a link to the user's folder",
       [&] {
         stdfs::create_directories(root_);
         return MakeFolderLink(user_, root_ / ".lock");
       },
       true},
      {"a crashed writer's temporary, an older version and a link beside the tables",
       [&] {
         whole();
         write(root_ / base::fs::PathFromUtf8(Version() + ".tmp-Ab12Cd") /
                   "cMap/Adobe-GB1/UniGB-UCS2-H",
               "half");
         write(root_ / "0123456789abcdef/cidToUnicode/Adobe-GB1", "old");
         return MakeFolderLink(user_, root_ / "fedcba9876543210");
       },
       true},
  };
  const bool links_go = base::testing::FolderLinksCanBeRemoved();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root_ = dir_.path() / base::fs::PathFromUtf8(std::to_string(++n)) / "poppler-data";
    const auto user_files = UserFiles();
    if (!c.plant()) {
      std::cout << "skipped (no links here): " << c.what << "\n";
      continue;
    }
    // A fresh object, as a new process finds the folder.
    auto fresh = PdfTables::FromArchive(archive_);
    ASSERT_TRUE(fresh);
    base::Result<stdfs::path> installed = fresh->Install(root_);
    EXPECT_EQ(UserFiles(), user_files);
    if (links_go || !c.link) {
      EXPECT_THAT(installed, HasValue(Target()));
      EXPECT_EQ(Contents(root_), Installed(Version()));
    } else if (installed) {
      EXPECT_EQ(Contents(*installed), TableFiles());
    }
  }
}

// Tables the user's own programs change while this one runs are written
// again at the next document; tables left as they were are not rewritten.
TEST_F(PdfTablesTest, ChangedTablesComeBackAndUnchangedOnesStay) {
  ASSERT_THAT(tables_->Install(root_), HasValue(Target()));
  const stdfs::path table = Target() / "cidToUnicode" / "Adobe-GB1";
  const auto written = stdfs::last_write_time(table);
  const auto earlier = written - std::chrono::hours(1);
  stdfs::last_write_time(table, earlier);
  ASSERT_THAT(tables_->Install(root_), HasValue(Target()));
  EXPECT_EQ(stdfs::last_write_time(table), earlier) << "written again though unchanged";

  // Same size, other bytes, at another time of last write.
  std::ofstream(table, std::ios::binary | std::ios::trunc) << std::string(64, 'X');
  stdfs::last_write_time(table, written + std::chrono::hours(1));
  ASSERT_THAT(tables_->Install(root_), HasValue(Target()));
  EXPECT_EQ(Contents(root_), Installed(Version()));
}

// Several processes reading their first PDFs at once each end with the
// whole tables, and the folder holds one copy of them.
TEST_F(PdfTablesTest, WritersAtOnceAllSucceed) {
  constexpr int kWriters = 4;
  std::vector<std::thread> writers;
  std::vector<base::Status> results(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto own = PdfTables::FromArchive(archive_);  // one per process
      for (int round = 0; round < 5 && own; ++round) {
        auto installed = own->Install(root_);
        if (!installed) {
          results[i] = base::Fail(installed.error());
          return;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (const base::Status& result : results) EXPECT_THAT(result, IsOk());
  EXPECT_EQ(Contents(root_), Installed(Version()));
}

TEST_F(PdfTablesTest, ArchivesWithNamesLeavingTheFolderAreRefused) {
  for (const char* name : {"../escape", "cMap/../../escape", "/absolute", "cMap//x", "c:x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(PdfTables::FromArchive(testing::MakeZip({{name, "x"}})));
  }
  EXPECT_TRUE(PdfTables::FromArchive(testing::MakeZip({{"cMap/Adobe-GB1/x", "x"}})));
}

}  // namespace
}  // namespace engine::docparse::internal
